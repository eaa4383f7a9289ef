// An unbounded channel: many senders, one receiver. It closes when the last Sender is gone; the
// receiver then drains what is left and sees the end. A send to a channel whose Receiver is gone
// answers false and drops the value. Coroutines on Asio receive through runtime/async_channel.h,
// which builds on the wake hook below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lirra {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<T> queue;
  std::function<void()> wake;  // an awaiting receiver's, called once outside the lock
  int senders = 1;
  bool receiver_alive = true;
};

inline void call_wake(std::function<void()> wake) {
  if (wake) wake();
}

}  // namespace detail

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

template <class T>
class Sender {
 public:
  Sender(const Sender& o) : st_(o.st_) {
    if (st_) {
      std::lock_guard lock(st_->mu);
      ++st_->senders;
    }
  }
  Sender(Sender&& o) noexcept : st_(std::move(o.st_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(st_, o.st_);
    return *this;
  }
  ~Sender() { reset(); }

  bool send(T value) const {
    if (!st_) return false;
    std::function<void()> wake;
    {
      std::lock_guard lock(st_->mu);
      if (!st_->receiver_alive) return false;
      st_->queue.push_back(std::move(value));
      wake = std::exchange(st_->wake, nullptr);
    }
    st_->ready.notify_one();
    detail::call_wake(std::move(wake));
    return true;
  }

  // Drops this sender now; the channel closes with the last one.
  void reset() {
    if (!st_) return;
    bool closed;
    std::function<void()> wake;
    {
      std::lock_guard lock(st_->mu);
      closed = --st_->senders == 0;
      if (closed) wake = std::exchange(st_->wake, nullptr);
    }
    if (closed) st_->ready.notify_all();
    detail::call_wake(std::move(wake));
    st_.reset();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    st_ = std::move(o.st_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives; none once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(st_->mu);
    st_->ready.wait(lock, [&] { return !st_->queue.empty() || st_->senders == 0; });
    return pop_locked();
  }

  // Like recv, but gives up at the deadline (none then, too).
  std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(st_->mu);
    st_->ready.wait_until(lock, deadline, [&] { return !st_->queue.empty() || st_->senders == 0; });
    return pop_locked();
  }

  // Stops receiving for good and answers what was still queued first, in one step: a sender
  // either sees the send refused or its value comes back here.
  std::optional<T> close_and_take() {
    std::function<void()> old;
    std::lock_guard lock(st_->mu);
    std::optional<T> first = pop_locked();
    st_->receiver_alive = false;
    st_->queue.clear();
    old = std::exchange(st_->wake, nullptr);
    return first;
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(st_->mu);
    return pop_locked();
  }

  bool closed() const {
    std::lock_guard lock(st_->mu);
    return st_->senders == 0 && st_->queue.empty();
  }

  // The hook of awaitable receivers: answers a value, or an empty inner optional once the channel
  // is closed and drained; otherwise answers nothing and keeps wake, which the next send or the
  // close calls once (from the sender's thread).
  std::optional<std::optional<T>> poll_recv(std::function<void()> wake) {
    std::lock_guard lock(st_->mu);
    if (!st_->queue.empty() || st_->senders == 0)
      return std::optional<std::optional<T>>(pop_locked());
    st_->wake = std::move(wake);
    return std::nullopt;
  }

  // Forgets a wake left by poll_recv (an abandoned wait).
  void clear_wake() {
    std::function<void()> old;
    std::lock_guard lock(st_->mu);
    old = std::exchange(st_->wake, nullptr);
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}

  std::optional<T> pop_locked() {
    if (st_->queue.empty()) return std::nullopt;
    T v = std::move(st_->queue.front());
    st_->queue.pop_front();
    return v;
  }

  void close() {
    if (!st_) return;
    std::function<void()> old;
    std::lock_guard lock(st_->mu);
    st_->receiver_alive = false;
    st_->queue.clear();
    old = std::exchange(st_->wake, nullptr);
  }

  std::shared_ptr<detail::ChannelState<T>> st_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto st = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(st), Receiver<T>(st)};
}

}  // namespace lirra
