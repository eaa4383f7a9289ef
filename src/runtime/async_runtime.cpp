#include "runtime/async_runtime.h"

#include <algorithm>
#include <string>

namespace lirra {

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned blocking_threads)
    : io_work_(asio::make_work_guard(io_)), blocking_work_(asio::make_work_guard(blocking_)) {
  start_threads(io_, std::max(1u, workers), "lirra-async-");
  start_threads(blocking_, std::max(1u, blocking_threads), "lirra-blocking-");
}

AsyncRuntime::~AsyncRuntime() {
  io_work_.reset();
  blocking_work_.reset();
  io_.stop();
  blocking_.stop();
  for (std::thread& t : threads_) t.join();
}

// Two, whatever the cores: the session's tasks mostly wait, and with a worker per core each step
// handed on from one task to the next wakes another idle thread. On eight cores that cost a
// listening session about 40 more thread wake-ups a second than two workers, for nothing.
unsigned AsyncRuntime::default_workers() {
  return 2;
}

void AsyncRuntime::start_threads(asio::io_context& io, unsigned count, const char* name) {
  for (unsigned i = 0; i < count; ++i) {
    threads_.emplace_back([&io, thread_name = name + std::to_string(i)] {
      set_thread_name(thread_name);
      run_guarded([&] { io.run(); });
    });
  }
}

void AsyncRuntime::report_task_failure(std::exception_ptr e) {
  run_guarded([&] { std::rethrow_exception(e); });
}

}  // namespace lirra
