// A recording AppHandle for tests: keeps every emitted event in order (a test can wait for a
// number of them), serves FakeWindows by label and records exit requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app_handle.h"
#include "support/fake_window.h"
#include "support/hang_limit.h"

namespace lirra::testing {

struct EmittedEvent {
  std::string target;  // empty when sent to every window
  std::string event;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class FakeApp : public AppHandle {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    record({"", std::string(event), std::move(payload_json)});
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    record({std::string(label), std::string(event), std::move(payload_json)});
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }
  bool request_exit(int code) override {
    std::lock_guard lock(mu_);
    exit_codes.push_back(code);
    return true;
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

  // The payloads of the events with that name, in order.
  std::vector<std::string> payloads(std::string_view event) const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const EmittedEvent& e : events_)
      if (e.event == event) out.push_back(e.payload);
    return out;
  }

  // True once at least count events with that name have been emitted within the limit.
  bool wait_for(std::string_view event, std::size_t count,
                std::chrono::milliseconds limit = kHangLimit) const {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const EmittedEvent& e : events_) n += e.event == event;
      return n >= count;
    });
  }

  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
  std::vector<int> exit_codes;

 private:
  void record(EmittedEvent e) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
};

}  // namespace lirra::testing
