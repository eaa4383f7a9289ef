// A private connection to the PulseAudio server: its own threaded main loop and context, used by
// one device query or one record stream. Internal to the PulseAudio backend.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>
#include <string>

#include "runtime/result.h"

namespace lirra::pulse {

// Holds the main loop's lock for a scope; callbacks run with it held.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class Connection {
 public:
  // The server the environment names (PULSE_SERVER, else the user's own); never spawns one.
  static Result<std::unique_ptr<Connection>> open();
  // Disconnects, then stops and frees the main loop; its thread has ended on return. Must not
  // run on the main loop's thread.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // With the lock held: waits until done() holds or a deadline passes; answers done(). Every
  // callback of ours signals the loop so that this re-checks.
  bool wait(const std::function<bool()>& done);
  // With the lock held: waits for an operation to end, cancelling it at the deadline, and
  // releases it. Answers whether it ran to its end.
  bool finish(pa_operation* op);
  // The context's latest error as the server library words it.
  std::string error_text() const;

  // For callbacks whose only job is to wake a waiter.
  static void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

 private:
  struct Token {};

 public:
  explicit Connection(Token) {}

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace lirra::pulse
