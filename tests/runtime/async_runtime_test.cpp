/*
 * Exercises the coroutine runtime and its async channel: receiving in order across threads until
 * every sender is gone, racing a receive against a timer without losing values, a bounded wait
 * that leaves its task running, and panics confined to the task that raised them. Each test spawns
 * coroutines or blocking jobs onto an AsyncRuntime and gets back task handles. Their wait_for
 * reports whether the task finished within a limit, and take gives its result, or an empty one
 * after a panic. Every wait is bounded by testing::kHangLimit, so a hang fails the test instead of
 * stalling the run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/async_channel.h"
#include "runtime/async_runtime.h"
#include "support/hang_limit.h"

namespace lirra {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

TEST(AsyncChannel, ReceivesInOrderFromAnotherThreadThenEnds) {
  AsyncRuntime rt(2, 1);
  auto [tx, rx] = make_channel<int>();
  // The receiver is moved into the coroutine; async_recv yields an empty value only once the
  // sender, moved into the producer thread below, has been destroyed and the queue is drained,
  // which is what ends the loop.
  auto task = rt.spawn([](Receiver<int> r) -> asio::awaitable<std::vector<int>> {
    std::vector<int> got;
    while (auto v = co_await async_recv(r)) got.push_back(*v);
    co_return got;
  }(std::move(rx)));
  std::thread producer([t = std::move(tx)]() mutable {
    for (int i = 0; i < 2000; ++i) {
      t.send(i);
      // Pausing every 500 sends lets the coroutine empty the channel and suspend, so both the
      // queued path and the woken-from-waiting path deliver values.
      if (i % 500 == 0) std::this_thread::sleep_for(1ms);  // lets the receiver wait in between
    }
  });
  producer.join();
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  auto got = task.take();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 2000u);
  // Any reordering or loss would show as a mismatch at the first wrong index; size 2000 alone
  // would not catch a swap.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ((*got)[static_cast<std::size_t>(i)], i);
}

// A receive that loses its race against a timer must leave the value in the channel.
TEST(AsyncChannel, RaceAgainstTimerLosesNothing) {
  AsyncRuntime rt(4, 1);
  auto [tx, rx] = make_channel<int>();
  std::atomic<int> taken = 0;
  auto task = rt.spawn([](Receiver<int> r, std::atomic<int>& seen) -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    int ticks = 0;
    for (;;) {
      timer.expires_after(100us);
      // With the || operator, index 1 means the 100 us timer finished first and the receive was
      // abandoned; the test needs that abandoned receive to leave its value queued for the next
      // loop.
      auto which = co_await (async_recv(r) || timer.async_wait(asio::use_awaitable));
      if (which.index() == 1) {
        ++ticks;
        continue;
      }
      auto v = std::get<0>(which);
      if (!v) break;
      // seen counts values taken so far, so value k must arrive k-th: a value dropped by a lost
      // race would make every later comparison fail.
      EXPECT_EQ(*v, seen.load());
      ++seen;
    }
    co_return ticks;
  }(std::move(rx), taken));
  std::thread producer([t = std::move(tx), &taken]() mutable {
    for (int i = 0; i < 5000; ++i) {
      t.send(i);
      if (i % 16 == 0) std::this_thread::sleep_for(100us);
      // Now and then an idle channel, so that the timer surely wins some races (sanitizer builds
      // receive slower than this sends).
      if (i % 1000 == 999) {
        while (taken.load() <= i) std::this_thread::sleep_for(100us);
        std::this_thread::sleep_for(2ms);
      }
    }
  });
  producer.join();
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_EQ(taken.load(), 5000);
  // A tick count above zero shows the timer branch really ran, so the no-loss count above was
  // checked under actual races.
  EXPECT_GT(task.take().value_or(0), 0);
}

TEST(AsyncRuntime, WaitAtMostGivesUpWithoutCancelling) {
  AsyncRuntime rt(2, 1);
  auto [tx, rx] = make_channel<int>();
  auto task = rt.spawn([](Receiver<int> r) -> asio::awaitable<int> {
    auto v = co_await async_recv(r);
    co_return v.value_or(-1);
  }(std::move(rx)));

  // The handle is copied into a second coroutine; its 20 ms wait must return false while the first
  // task still waits for a value.
  auto waiter = rt.spawn([](TaskHandle<int> h) -> asio::awaitable<bool> {
    co_return co_await h.async_wait_for(20ms);
  }(task));
  ASSERT_TRUE(waiter.wait_for(testing::kHangLimit));
  EXPECT_EQ(waiter.take(), false);
  // The task is still unfinished after the timed-out wait, so that wait did not cancel it.
  EXPECT_FALSE(task.wait_for(10ms));

  auto second = rt.spawn([](TaskHandle<int> h) -> asio::awaitable<bool> {
    co_return co_await h.async_wait_for(testing::kHangLimit);
  }(task));
  // Sent only after the second waiter is spawned, so that waiter sees the original task finish and
  // return 42.
  tx.send(42);
  ASSERT_TRUE(second.wait_for(testing::kHangLimit));
  EXPECT_EQ(second.take(), true);
  EXPECT_EQ(task.take(), 42);
}

TEST(AsyncRuntime, PanicEndsOnlyItsTask) {
  std::atomic<int> reported{0};
  // set_panic_hook returns the hook it replaces, which is restored after the runtime is gone; the
  // hook counts both panics and checks their message.
  auto old = set_panic_hook([&](const PanicInfo& info) {
    EXPECT_EQ(info.message, "boom");
    ++reported;
  });
  {
    AsyncRuntime rt(1, 1);
    auto bad = rt.spawn([]() -> asio::awaitable<int> {
      panic("boom");
      co_return 1;
    }());
    auto blocking_bad = rt.spawn_blocking([]() -> int { panic("boom"); });
    ASSERT_TRUE(bad.wait_for(testing::kHangLimit));
    ASSERT_TRUE(blocking_bad.wait_for(testing::kHangLimit));
    EXPECT_FALSE(bad.take());
    EXPECT_FALSE(blocking_bad.take());

    // Tasks spawned after the two panics still run to their results, so a panic ended only the
    // task that raised it.
    auto good = rt.spawn([]() -> asio::awaitable<int> { co_return 7; }());
    auto joined = rt.spawn_blocking([] { return 8; });
    ASSERT_TRUE(good.wait_for(testing::kHangLimit));
    joined.join();
    EXPECT_EQ(good.take(), 7);
    EXPECT_EQ(joined.take(), 8);
  }
  set_panic_hook(old);
  EXPECT_EQ(reported.load(), 2);
}

}  // namespace
}  // namespace lirra
