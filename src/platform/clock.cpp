#include "platform/clock.h"

namespace lirra::platform {

std::uint64_t ticks_from_timespec(const std::timespec& ts) {
  // Times before 1601 cannot be represented; they clamp to the start of the scale.
  const auto secs = static_cast<std::int64_t>(ts.tv_sec);
  const std::int64_t ticks = secs * static_cast<std::int64_t>(kTicksPerSecond) + ts.tv_nsec / 100 +
                             static_cast<std::int64_t>(kUnixEpochTicks);
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

std::uint64_t precise_utc_ticks() {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ticks_from_timespec(ts);
}

std::uint64_t unix_seconds_now() {
  const std::uint64_t t = precise_utc_ticks();
  return t < kUnixEpochTicks ? 0 : (t - kUnixEpochTicks) / kTicksPerSecond;
}

}  // namespace lirra::platform
