/*
 * Sets up and tears down a private PulseAudio connection and runs its blocking waits: open starts
 * a threaded main loop, connects the context and waits, under the loop lock, until the context is
 * ready or has failed, with every wait bounded by a two-second timer. finish builds on wait to see
 * a server operation through. Each early return in open leaves the partly built Connection to its
 * destructor, which skips whichever of context and loop was never created.
 */
#include "audio/pulse_connection.h"

#include <pulse/rtclock.h>

namespace lirra::pulse {
namespace {

// A server that accepts the socket but never answers must not hold the microphone start for
// longer than the session start waits.
constexpr pa_usec_t kDeadline = 2 * PA_USEC_PER_SEC;

// Shared with the timer callback; it lives on wait's stack, so the timer is freed before wait
// returns.
struct Deadline {
  pa_threaded_mainloop* loop;
  bool passed = false;
};

void on_context_state(pa_context*, void* loop) {
  Connection::signal(static_cast<pa_threaded_mainloop*>(loop));
}

bool context_settled(pa_context* c) {
  const pa_context_state_t s = pa_context_get_state(c);
  return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open() {
  auto c = std::make_unique<Connection>(Token{});
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return err("Could not create the sound server main loop");
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Lirra");
  if (!c->context_) return err("Could not create the sound server context");
  pa_context_set_state_callback(c->context_, on_context_state, c->loop_);
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return err("Could not connect to the sound server: " + c->error_text());
  if (pa_threaded_mainloop_start(c->loop_) < 0)
    return err("Could not start the sound server main loop");
  LoopLock lock(c->loop_);
  c->wait([&] { return context_settled(c->context_); });
  if (pa_context_get_state(c->context_) != PA_CONTEXT_READY) {
    // A context still connecting when wait gives up has no error of its own, so the deadline is
    // named instead.
    const std::string why = context_settled(c->context_) ? c->error_text() : "Timeout";
    return err("Could not connect to the sound server: " + why);
  }
  return c;
}

Connection::~Connection() {
  if (context_) {
    {
      LoopLock lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  if (loop_) {
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

bool Connection::wait(const std::function<bool()>& done) {
  Deadline deadline{loop_};
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + kDeadline,
      [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* d) {
        auto* dl = static_cast<Deadline*>(d);
        dl->passed = true;
        signal(dl->loop);
      },
      &deadline);
  while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
  if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  // Checked again, so a condition met just as the deadline fires still counts as done.
  return done();
}

bool Connection::finish(pa_operation* op) {
  if (!op) return false;
  const bool ended = wait([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  if (!ended) pa_operation_cancel(op);
  // A cancelled operation answers false.
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

std::string Connection::error_text() const {
  return pa_strerror(pa_context_errno(context_));
}

}  // namespace lirra::pulse
