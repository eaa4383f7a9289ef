// The metrics task of a running session: every 250 ms it publishes "lirra://metrics" and at most
// one "lirra://nudge"; past the session cap it sends "lirra://limit" once and ends. It also ends
// when it sees the stop flag before a tick or finds the LiveState lock poisoned.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

#include "lib/metrics.h"
#include "runtime/app_handle.h"

namespace lirra {

inline constexpr std::chrono::milliseconds kMetricsPeriod{250};

boost::asio::awaitable<void> metrics_loop(
    std::shared_ptr<AppHandle> app, NudgeConfig config, SharedFlag stop, SharedLiveState live,
    std::chrono::steady_clock::duration period = kMetricsPeriod);

}  // namespace lirra
