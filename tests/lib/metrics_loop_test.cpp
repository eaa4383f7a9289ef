#include <gtest/gtest.h>

#include "lib/metrics_loop.h"
#include "runtime/async_runtime.h"
#include "runtime/panic.h"
#include "support/fake_app.h"
#include "support/hang_limit.h"

namespace lirra {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

// Counts events with exactly this name among those FakeApp has recorded so far.
std::size_t count(const FakeApp& app, const std::string& event) {
  std::size_t n = 0;
  for (const auto& e : app.events()) n += e.event == event;
  return n;
}

TEST(MetricsLoop, EndsAtStopWithoutEventsWhenAlreadyStopped) {
  AsyncRuntime rt(2, 1);
  auto app_ptr = std::make_shared<FakeApp>();
  FakeApp& app = *app_ptr;
  auto stop = make_flag();
  stop->store(true);
  auto live = make_live_state(1, false);
  auto task = rt.spawn(metrics_loop(app_ptr, NudgeConfig{}, stop, live, 1ms));
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app.events().empty());
}

TEST(MetricsLoop, TicksUntilStopped) {
  AsyncRuntime rt(2, 1);
  auto app_ptr = std::make_shared<FakeApp>();
  FakeApp& app = *app_ptr;
  auto stop = make_flag();
  auto live = make_live_state(1, false);
  auto task = rt.spawn(metrics_loop(app_ptr, NudgeConfig{}, stop, live, 1ms));
  while (count(app, "lirra://metrics") < 5) std::this_thread::sleep_for(1ms);
  stop->store(true);
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_EQ(count(app, "lirra://limit"), 0u);
}

TEST(MetricsLoop, AStopDuringTheWaitSendsNoFurtherTick) {
  AsyncRuntime rt(2, 1);
  auto app_ptr = std::make_shared<FakeApp>();
  auto stop = make_flag();
  auto live = make_live_state(1, false);
  auto task = rt.spawn(metrics_loop(app_ptr, NudgeConfig{}, stop, live, 300ms));
  ASSERT_TRUE(app_ptr->wait_for("lirra://metrics", 1));
  // With a 300 ms period, a second tick would mean the stop set during the wait went unnoticed.
  std::this_thread::sleep_for(100ms);  // the loop is in its wait by now
  stop->store(true);
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_EQ(count(*app_ptr, "lirra://metrics"), 1u);
}

TEST(MetricsLoop, LimitIsSentOnceAfterTheCapAndEndsTheTask) {
  AsyncRuntime rt(2, 1);
  auto app_ptr = std::make_shared<FakeApp>();
  FakeApp& app = *app_ptr;
  auto live = make_live_state(1, false);
  live->lock()->elapsed = 5400.0;
  NudgeConfig config;
  config.session_limit_secs = 5400;
  auto task = rt.spawn(metrics_loop(app_ptr, config, make_flag(), live, 1ms));
  while (count(app, "lirra://metrics") < 3) std::this_thread::sleep_for(1ms);
  // The cap is compared strictly: elapsed 5400.0 against a cap of 5400 sends no limit.
  EXPECT_EQ(count(app, "lirra://limit"), 0u) << "exactly the cap is not past it";
  live->lock()->elapsed = 5400.01;
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  const auto events = app.events();
  EXPECT_EQ(events.back().event, "lirra://limit");
  EXPECT_EQ(events.back().payload, "null");
  // The last round sends its metrics tick before the limit event, and the task ends by itself: its
  // stop flag is never set.
  EXPECT_EQ(events[events.size() - 2].event, "lirra://metrics");
}

TEST(MetricsLoop, PoisonedStateEndsSilently) {
  AsyncRuntime rt(2, 1);
  auto app_ptr = std::make_shared<FakeApp>();
  FakeApp& app = *app_ptr;
  auto live = make_live_state(1, false);
  // The panic report is silenced only for this setup, and the old hook is restored. run_guarded
  // catches the panic raised while the guard is held, which leaves the live state's lock poisoned.
  auto hook = set_panic_hook([](const PanicInfo&) {});
  run_guarded([&] {
    auto g = live->lock();
    panic("analysis failed");
  });
  set_panic_hook(hook);
  auto task = rt.spawn(metrics_loop(app_ptr, NudgeConfig{}, make_flag(), live, 1ms));
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace lirra
