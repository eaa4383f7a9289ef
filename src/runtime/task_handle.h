// TaskHandle<T>: the joinable handle of a task spawned on the async runtime. Threads wait on it
// with a limit; coroutines await it, also with a limit ("wait at most N seconds"). Waiting never
// cancels the task: a task that outlives the wait goes on detached.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "runtime/async_poll.h"

namespace lirra {

template <class T>
using TaskValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

namespace detail {

template <class T>
struct TaskState {
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;
  std::optional<TaskValue<T>> value;  // none when the task panicked
  std::function<void()> wake;

  void finish(std::optional<TaskValue<T>> v) {
    std::function<void()> w;
    {
      std::lock_guard lock(mu);
      done = true;
      value = std::move(v);
      w = std::exchange(wake, nullptr);
    }
    ended.notify_all();
    if (w) w();
  }
};

}  // namespace detail

template <class T>
class TaskHandle {
 public:
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> st) : st_(std::move(st)) {}

  bool finished() const {
    std::lock_guard lock(st_->mu);
    return st_->done;
  }

  // Blocks the calling thread; true when the task ended within the limit.
  bool wait_for(std::chrono::steady_clock::duration limit) const {
    std::unique_lock lock(st_->mu);
    return st_->ended.wait_for(lock, limit, [&] { return st_->done; });
  }

  void join() const {
    std::unique_lock lock(st_->mu);
    st_->ended.wait(lock, [&] { return st_->done; });
  }

  // For a coroutine (one awaiter at a time); true when the task ended within the limit. The wait
  // keeps its own share of the state, so the handle may go away meanwhile.
  asio::awaitable<bool> async_wait_for(std::chrono::steady_clock::duration limit) const {
    return wait_at_most(st_, limit);
  }

  // After the end: the task's value, none when it panicked.
  std::optional<TaskValue<T>> take() {
    std::lock_guard lock(st_->mu);
    return std::exchange(st_->value, std::nullopt);
  }

 private:
  static asio::awaitable<bool> wait_at_most(std::shared_ptr<detail::TaskState<T>> st,
                                            std::chrono::steady_clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto ended = [st](std::function<void()> wake) -> std::optional<bool> {
      std::lock_guard lock(st->mu);
      if (st->done) return true;
      st->wake = std::move(wake);
      return std::nullopt;
    };
    auto forget = [st] {
      std::function<void()> old;
      std::lock_guard lock(st->mu);
      old = std::exchange(st->wake, nullptr);
    };
    auto outcome = co_await (async_poll<bool>(ended, forget, asio::use_awaitable) ||
                             timer.async_wait(asio::use_awaitable));
    co_return outcome.index() == 0;
  }

  std::shared_ptr<detail::TaskState<T>> st_;
};

}  // namespace lirra
