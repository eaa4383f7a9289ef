// A recording AppHandle for tests: keeps every emitted event and serves FakeWindows by label.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/app_handle.h"
#include "support/fake_window.h"

namespace lirra::testing {

struct EmittedEvent {
  std::string target;  // empty for every window
  std::string event;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class FakeApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.push_back({"", std::string(event), std::move(payload_json)});
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(label), std::string(event), std::move(payload_json)});
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }

  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto w = std::make_shared<FakeWindow>(label);
    windows[label] = w;
    return w;
  }
  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows;

 private:
  mutable std::mutex mu_;
  std::vector<EmittedEvent> events_;
};

}  // namespace lirra::testing
