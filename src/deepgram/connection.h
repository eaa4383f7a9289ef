// One secure WebSocket connection to the speech service: DNS, TCP, TLS (peer certificate and host
// name checked, SNI sent) and the upgrade with the bearer header, then a sending half and a
// receiving half that one task uses concurrently. Pings are answered by the WebSocket layer.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "deepgram/listen_request.h"
#include "runtime/result.h"

namespace lirra::deepgram {

// PEM certificates to trust instead of the system's trust store; empty: the system's store.
struct TrustStore {
  std::string pem;
};

struct Incoming {
  enum class Kind { Text, Binary, Close };
  Kind kind = Kind::Close;
  std::string data;
};

class Connection;

class SendHalf {
 public:
  explicit SendHalf(std::shared_ptr<Connection> c) : c_(std::move(c)) {}
  boost::asio::awaitable<Result<void>> send_text(std::string_view text);
  boost::asio::awaitable<Result<void>> send_binary(std::string bytes);

 private:
  std::shared_ptr<Connection> c_;
};

class ReceiveHalf {
 public:
  explicit ReceiveHalf(std::shared_ptr<Connection> c) : c_(std::move(c)) {}
  // The next text, binary or close message; the end of the stream comes as a close.
  boost::asio::awaitable<Result<Incoming>> next();

 private:
  std::shared_ptr<Connection> c_;
};

// Runs on the calling coroutine's executor, which both halves then share. With an idle timeout
// the WebSocket layer pings a peer that has sent nothing for half of it, and fails the connection
// when the other half passes in silence too.
boost::asio::awaitable<Result<std::shared_ptr<Connection>>> connect(
    const ListenRequest& request, const TrustStore& trust,
    std::optional<std::chrono::steady_clock::duration> idle_timeout = {});

std::pair<SendHalf, ReceiveHalf> split(std::shared_ptr<Connection> c);

}  // namespace lirra::deepgram
