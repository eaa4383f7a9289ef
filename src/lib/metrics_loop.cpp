#include "lib/metrics_loop.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lirra {

namespace asio = boost::asio;

asio::awaitable<void> metrics_loop(std::shared_ptr<AppHandle> app, NudgeConfig config,
                                   SharedFlag stop, SharedLiveState live,
                                   std::chrono::steady_clock::duration period) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // The first tick is due at once; late ticks come back to back until the schedule is caught up.
  auto due = std::chrono::steady_clock::now();
  while (!stop->load(std::memory_order_relaxed)) {
    timer.expires_at(due);
    co_await timer.async_wait(asio::use_awaitable);
    // A stop during the wait sends nothing more: a late tick would reach the overlay after the
    // saved bar, and the next session's clock would start on this one's figures.
    if (stop->load(std::memory_order_relaxed)) break;
    due += period;

    MetricsTick tick;
    double now = 0;
    {
      auto state = live->lock();
      if (state.poisoned()) co_return;
      tick = metrics_tick(*state, config);
      now = state->elapsed;
    }
    app->emit("lirra://metrics", live_metrics_json(tick.metrics));
    if (tick.nudge) app->emit("lirra://nudge", nudge_json(*tick.nudge));
    if (now > config.session_limit_secs) {
      app->emit("lirra://limit", "null");
      co_return;
    }
  }
}

}  // namespace lirra
