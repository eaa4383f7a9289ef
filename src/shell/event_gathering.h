// When an event for a page goes: frequent events (a name that came less than a gather period
// before) wait for the next delivery, at most one period after the last; any other event goes at
// once, with whatever waits before it. Times are monotonic microseconds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lirra::shell {

class EventGathering {
 public:
  static constexpr std::int64_t kPeriodUs = 500'000;

  explicit EventGathering(std::int64_t period_us = kPeriodUs) : period_us_(period_us) {}

  // An event of this name is queued at `now`: 0 to deliver at once, else how long it may wait.
  std::int64_t queued(std::string_view name, std::int64_t now);
  // What was queued went to the page at `now`.
  void delivered(std::int64_t now) { delivered_at_ = now; }

 private:
  std::int64_t period_us_;
  std::int64_t delivered_at_ = INT64_MIN / 2;
  std::map<std::string, std::int64_t, std::less<>> last_queued_;
};

}  // namespace lirra::shell
