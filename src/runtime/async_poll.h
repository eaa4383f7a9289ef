// async_poll: the bridge from our thread-side primitives (channel, task handle) to Asio. It waits
// until a poll function answers a value; the poll registers a wake callback otherwise, which any
// thread may call. Per-operation cancellation is honoured, so the wait can race a timer with the
// awaitable operators (`co_await (x || timer)`). Run it on a strand (AsyncRuntime::spawn does):
// the value is taken on the strand just before the handler runs, never after a cancellation, so a
// lost race drops nothing.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lirra {

namespace asio = boost::asio;

namespace detail {

template <class R, class Poll, class Unregister, class Handler>
class PollOp : public std::enable_shared_from_this<PollOp<R, Poll, Unregister, Handler>> {
 public:
  PollOp(Poll poll, Unregister unregister, Handler handler)
      : poll_(std::move(poll)),
        unregister_(std::move(unregister)),
        ex_(asio::get_associated_executor(handler)),
        work_(asio::make_work_guard(ex_)),
        handler_(std::move(handler)) {}

  void start() {
    auto slot = asio::get_associated_cancellation_slot(*handler_);
    if (slot.is_connected()) {
      slot.assign([weak = this->weak_from_this()](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (auto self = weak.lock()) self->cancel();
      });
    }
    schedule();
  }

 private:
  // Any thread may call this (the wake runs on the sender's), so it reads only ex_, which never
  // changes; work_ is given up on the strand when the handler runs.
  void schedule() {
    asio::post(ex_, [self = this->shared_from_this()] { self->step(); });
  }

  void cancel() {
    {
      std::lock_guard lock(mu_);
      if (done_) return;
      cancelled_ = true;
    }
    unregister_();
    schedule();
  }

  // Runs on the handler's executor: delivers, or registers the wake and waits.
  void step() {
    std::unique_lock lock(mu_);
    if (done_) return;
    boost::system::error_code ec;
    std::optional<R> value;
    if (cancelled_) {
      ec = asio::error::operation_aborted;
    } else {
      // The kept wake owns the operation while it waits.
      value = poll_([self = this->shared_from_this()] { self->schedule(); });
      if (!value) return;
    }
    done_ = true;
    Handler h = std::move(*handler_);
    handler_.reset();
    lock.unlock();
    asio::get_associated_cancellation_slot(h).clear();
    auto work = std::move(work_);
    std::move(h)(ec, value ? std::move(*value) : R{});
  }

  std::mutex mu_;
  Poll poll_;
  Unregister unregister_;
  const asio::associated_executor_t<Handler> ex_;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
  std::optional<Handler> handler_;
  bool done_ = false;
  bool cancelled_ = false;
};

}  // namespace detail

// poll(std::function<void()> wake) -> std::optional<R>; unregister() drops a kept wake.
template <class R, class Poll, class Unregister, class Token>
auto async_poll(Poll poll, Unregister unregister, Token&& token) {
  return asio::async_initiate<Token, void(boost::system::error_code, R)>(
      [](auto handler, Poll p, Unregister u) {
        using Handler = decltype(handler);
        auto op = std::make_shared<detail::PollOp<R, Poll, Unregister, Handler>>(
            std::move(p), std::move(u), std::move(handler));
        op->start();
      },
      token, std::move(poll), std::move(unregister));
}

}  // namespace lirra
