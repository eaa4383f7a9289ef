/*
 * Runs work on the thread that opened the main loop: other threads queue a shared Task on a GLib
 * idle source and may wait on a condition variable until it has run or been dropped. One
 * process-wide Queue holds the lock, the main thread's id, whether the loop is open, the pending
 * tasks and the first exception a guarded callback threw. Work is refused until open_main_loop is
 * called. close_main_loop marks pending tasks finished without running them, so waiters wake with
 * false.
 */
#include "shell/main_thread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace lirra::shell {
namespace {

struct Task {
  std::function<void()> work;
  bool finished = false;  // ran, or will never run
  bool ran = false;
};

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::thread::id main;
  bool open = false;
  std::list<std::shared_ptr<Task>> pending;
  std::exception_ptr failure;
};

Queue& queue() {
  static Queue q;
  return q;
}

std::atomic<std::uint64_t> tasks_queued{0};

gboolean run_task(gpointer data) {
  Queue& q = queue();
  std::shared_ptr<Task> task;
  {
    // The handle crossed over through GLib's own locks; taking it under ours orders it for
    // ThreadSanitizer too.
    std::lock_guard lock(q.mu);
    task = *static_cast<std::shared_ptr<Task>*>(data);
    if (task->finished) return G_SOURCE_REMOVE;  // dropped at the end of the loop
    // Leaving pending before running means a close_main_loop arriving now cannot mark a task that
    // is running as dropped.
    q.pending.remove(task);
  }
  guarded(task->work);
  {
    std::lock_guard lock(q.mu);
    task->finished = true;
    // Both flags are set under the lock the waiters use, so run_on_main sees finished and ran
    // together.
    task->ran = true;
  }
  q.cv.notify_all();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  delete static_cast<std::shared_ptr<Task>*>(data);
}

std::shared_ptr<Task> enqueue(std::function<void()> work) {
  Queue& q = queue();
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  // The boxed handle is the GLib source's own reference; std::make_unique keeps it owned until
  // then.
  std::unique_ptr<std::shared_ptr<Task>> boxed;
  {
    std::lock_guard lock(q.mu);
    if (!q.open) return nullptr;
    q.pending.push_back(task);
    boxed = std::make_unique<std::shared_ptr<Task>>(task);
  }
  // The idle source owns the boxed handle and free_task deletes it when the source is removed, so
  // the Task stays alive for run_task even after pending lets go of it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, boxed.release(), free_task);
  tasks_queued.fetch_add(1, std::memory_order_relaxed);
  return task;
}

}  // namespace

bool is_main_thread() {
  Queue& q = queue();
  std::lock_guard lock(q.mu);
  return q.open && q.main == std::this_thread::get_id();
}

void open_main_loop() {
  Queue& q = queue();
  std::lock_guard lock(q.mu);
  q.main = std::this_thread::get_id();
  q.open = true;
}

void close_main_loop() {
  Queue& q = queue();
  {
    std::lock_guard lock(q.mu);
    q.open = false;
    for (auto& task : q.pending) task->finished = true;
    q.pending.clear();
  }
  q.cv.notify_all();
}

std::uint64_t main_thread_tasks_queued() {
  return tasks_queued.load(std::memory_order_relaxed);
}

bool post_to_main(std::function<void()> work) {
  if (is_main_thread()) {
    guarded(work);
    return true;
  }
  return enqueue(std::move(work)) != nullptr;
}

bool run_on_main(const std::function<void()>& work) {
  if (is_main_thread()) {
    guarded(work);
    return true;
  }
  auto task = enqueue(work);
  if (!task) return false;
  Queue& q = queue();
  std::unique_lock lock(q.mu);
  // Waits until the task ran or close_main_loop dropped it; ran tells which, so a dropped task
  // answers false.
  q.cv.wait(lock, [&] { return task->finished; });
  return task->ran;
}

void guarded(const std::function<void()>& callback) {
  try {
    callback();
  } catch (...) {
    Queue& q = queue();
    {
      std::lock_guard lock(q.mu);
      // Only the first failure is kept; later ones are discarded. The loop is quit only when a
      // gtk_main is running.
      if (!q.failure) q.failure = std::current_exception();
    }
    if (gtk_main_level() > 0) gtk_main_quit();
  }
}

void rethrow_callback_failure() {
  Queue& q = queue();
  std::exception_ptr failure;
  {
    std::lock_guard lock(q.mu);
    failure = std::exchange(q.failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lirra::shell
