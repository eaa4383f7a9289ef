// async_recv: the awaitable receive of the unbounded channel, for coroutines on the async runtime.
// It answers the next value, or none once the channel is closed and drained, and can be cancelled
// (raced against a timer with `||`) without losing a value.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>

#include "runtime/async_poll.h"
#include "runtime/channel.h"

namespace lirra {

// The receiver must outlive the wait; one wait at a time.
template <class T>
asio::awaitable<std::optional<T>> async_recv(Receiver<T>& rx) {
  co_return co_await async_poll<std::optional<T>>(
      [&rx](std::function<void()> wake) { return rx.poll_recv(std::move(wake)); },
      [&rx] { rx.clear_wake(); }, asio::use_awaitable);
}

}  // namespace lirra
