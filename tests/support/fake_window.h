// A scriptable Window for tests: answers from its fields, records requests, fails on demand, and
// counts the calls made of it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "runtime/app_handle.h"

namespace lirra::testing {

// Every override except label() adds one to trips before anything else, so a test can count round
// trips to the window. fail_queries turns the field-backed queries and native_handle into errors,
// but show, hide, unminimize, set_focus and set_position still succeed and are appended to calls.
// fail_input affects only set_input_region.
class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label = "overlay") : label_(std::move(label)) {}

  std::string label() const override { return label_; }
  Result<void> show() override { return record("show"); }
  Result<void> hide() override { return record("hide"); }
  Result<void> unminimize() override { return record("unminimize"); }
  Result<void> set_focus() override { return record("set_focus"); }
  // position is stored before the call is recorded, and the call never fails, so a test can read
  // the last requested position even while fail_queries is set.
  Result<void> set_position(PhysicalPosition p) override {
    position = p;
    return record("set_position");
  }
  Result<PhysicalSize> outer_size() override { return answer(outer); }
  Result<PhysicalPosition> inner_position() override { return answer(inner); }
  Result<double> scale_factor() override { return answer(scale); }
  Result<std::optional<Monitor>> current_monitor() override { return answer(current); }
  Result<std::optional<Monitor>> primary_monitor() override { return answer(primary); }
  // The region is kept even when fail_input makes the call fail, so regions lists every region
  // tried, not just the accepted ones.
  Result<void> set_input_region(const InputRegion& region) override {
    ++trips;
    regions.push_back(region);
    return fail_input ? Result<void>(err("window gone")) : Result<void>();
  }
  Result<PhysicalPosition> cursor_position() override { return answer(cursor); }
  Result<std::uintptr_t> native_handle() override {
    ++trips;
    if (fail_queries) return err("no native handle");
    return std::uintptr_t{1};
  }

  PhysicalPosition position, inner, cursor;
  PhysicalSize outer{760, 400};
  double scale = 1.0;
  std::optional<Monitor> current, primary;
  bool fail_queries = false;
  bool fail_input = false;
  std::vector<InputRegion> regions;
  std::vector<std::string> calls;
  // Unlike calls and regions, trips is atomic, so it can be polled from another thread, for
  // example with eventually().
  std::atomic<int> trips = 0;

 private:
  // The value is copied into the result at the time of the call, so changing a field later affects
  // only later answers.
  template <class T>
  Result<T> answer(const T& v) {
    ++trips;
    if (fail_queries) return err("window gone");
    return v;
  }
  Result<void> record(std::string what) {
    ++trips;
    calls.push_back(std::move(what));
    return {};
  }
  std::string label_;
};

}  // namespace lirra::testing
