// AsyncRuntime: the multi-threaded asynchronous runtime. One io_context run by worker threads for
// coroutine tasks (each task on its own strand, so its branches never run at the same moment), and
// a blocking pool for work that waits on threads (joins). Every thread entry goes through
// run_guarded; a task that panics is reported through the panic hook and ends alone.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "runtime/panic.h"
#include "runtime/task_handle.h"

namespace lirra {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(unsigned workers = default_workers(), unsigned blocking_threads = 2);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  static unsigned default_workers();

  asio::io_context& context() { return io_; }

  template <class T>
  TaskHandle<T> spawn(asio::awaitable<T> task) {
    auto st = std::make_shared<detail::TaskState<T>>();
    auto done = [st](std::exception_ptr e, auto&&... value) {
      if (e) {
        report_task_failure(e);
        st->finish(std::nullopt);
      } else if constexpr (std::is_void_v<T>) {
        st->finish(std::monostate{});
      } else {
        st->finish(std::move(value)...);
      }
    };
    asio::co_spawn(asio::make_strand(io_), std::move(task), std::move(done));
    return TaskHandle<T>(st);
  }

  template <class F>
  auto spawn_blocking(F f) -> TaskHandle<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto st = std::make_shared<detail::TaskState<T>>();
    asio::post(blocking_, [st, f = std::move(f)]() mutable {
      std::optional<TaskValue<T>> value;
      run_guarded([&] {
        if constexpr (std::is_void_v<T>) {
          f();
          value.emplace();
        } else {
          value.emplace(f());
        }
      });
      st->finish(std::move(value));
    });
    return TaskHandle<T>(st);
  }

 private:
  // Sends the escaped exception through the panic hook (a panic has been reported already).
  static void report_task_failure(std::exception_ptr e);
  void start_threads(asio::io_context& io, unsigned count, const char* name);

  asio::io_context io_;
  asio::io_context blocking_;
  asio::executor_work_guard<asio::io_context::executor_type> io_work_;
  asio::executor_work_guard<asio::io_context::executor_type> blocking_work_;
  std::vector<std::thread> threads_;
};

}  // namespace lirra
