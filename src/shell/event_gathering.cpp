/*
 * Decides per event name whether to deliver now or wait: a name queued again within one period
 * waits until one period after the last delivery. With a 500 ms period, delivery at 0 and the name
 * queued at 100 then 300, the second waits 200.
 */
#include "shell/event_gathering.h"

namespace lirra::shell {

std::int64_t EventGathering::queued(std::string_view name, std::int64_t now) {
  bool frequent = false;
  if (auto it = last_queued_.find(name); it != last_queued_.end()) {
    frequent = now - it->second < period_us_;
    it->second = now;
  } else {
    last_queued_.emplace(std::string(name), now);
  }
  const std::int64_t wait = delivered_at_ + period_us_ - now;
  return frequent && wait > 0 ? wait : 0;
}

}  // namespace lirra::shell
