// The one way onto the GTK main thread. Work asked from the main thread runs at once (it never
// waits on itself); from another thread it is queued on the main loop and, for on_main(), waited
// for. Once the loop has ended, queued work is dropped and on_main() answers kLoopEnded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/result.h"

namespace lirra::shell {

inline constexpr std::string_view kLoopEnded = "the event loop has ended";

bool is_main_thread();
// Marks the calling thread as the main thread and opens the queue (start of the event loop).
void open_main_loop();
// Refuses further work and releases every waiter (end of the event loop).
void close_main_loop();

// Queues work without waiting; false when the loop has ended.
bool post_to_main(std::function<void()> work);
// Runs work on the main thread and waits for it; false when it could not run.
bool run_on_main(const std::function<void()>& work);

// How many pieces of work other threads have queued so far (each a wake-up of the main loop).
std::uint64_t main_thread_tasks_queued();

// work answers a Result<T>; so does on_main.
template <class F>
auto on_main(F&& work) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) return work();
  std::optional<R> out;
  if (!run_on_main([&] { out.emplace(work()); })) return Error{std::string(kLoopEnded)};
  return std::move(*out);
}

// Runs a callback of the program from a GLib callback: a panic or other exception ends the event
// loop, and App::run rethrows it once the loop has returned.
void guarded(const std::function<void()>& callback);
void rethrow_callback_failure();

}  // namespace lirra::shell
