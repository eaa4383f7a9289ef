// An in-process secure WebSocket peer on 127.0.0.1 that stands in for the speech service: it
// records the upgrade request and every frame it reads, and plays a scripted behaviour written as
// a coroutine per connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deepgram/test_certificate.h"
#include "support/hang_limit.h"

namespace lirra::testing {

namespace asio = boost::asio;

struct PeerFrame {
  bool text = false;
  std::string data;
};

// What the peer saw, shared with the test thread.
class PeerLog {
 public:
  void set_request(std::string target, std::multimap<std::string, std::string> headers);
  void add(PeerFrame f);

  std::string target() const;
  std::multimap<std::string, std::string> headers() const;  // lower-case names
  std::vector<PeerFrame> frames() const;
  std::size_t count(bool text, std::string_view data) const;
  // True once pred(frames) holds within the limit.
  bool wait(const std::function<bool(const std::vector<PeerFrame>&)>& pred,
            std::chrono::milliseconds limit = kHangLimit) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::string target_;
  std::multimap<std::string, std::string> headers_;
  std::vector<PeerFrame> frames_;
};

class PeerSession {
 public:
  struct Impl;
  explicit PeerSession(std::unique_ptr<Impl> impl);
  ~PeerSession();

  asio::awaitable<void> accept();
  asio::awaitable<void> refuse(boost::beast::http::status status);
  // The next data frame (recorded); none once the client closed or the connection failed.
  asio::awaitable<std::optional<PeerFrame>> read();
  // Reads until the close-stream text (or the end).
  asio::awaitable<void> read_until_close_stream();
  asio::awaitable<void> send_text(std::string bytes);
  asio::awaitable<void> send_binary(std::string bytes);
  asio::awaitable<void> ping();
  asio::awaitable<void> close(boost::beast::websocket::close_code code);
  // Writes a close frame with this body (at most 125 bytes) as it stands, past the WebSocket
  // layer, which refuses to send codes such as 1005; then waits for the client to end the
  // connection and ends it too.
  asio::awaitable<void> close_raw(std::string body);
  // Ends the TCP connection with no close handshake: a FIN, or a reset when abort.
  void drop(bool abort);

 private:
  std::unique_ptr<Impl> impl_;
};

using PeerScript = std::function<asio::awaitable<void>(PeerSession&)>;

class WsPeer {
 public:
  WsPeer(const TestCertificate& cert, PeerScript script);
  ~WsPeer();

  std::uint16_t port() const { return port_; }
  PeerLog& log() { return *log_; }

 private:
  asio::awaitable<void> serve();

  asio::io_context io_;
  asio::ssl::context tls_;
  asio::ip::tcp::acceptor acceptor_;
  PeerScript script_;
  std::shared_ptr<PeerLog> log_ = std::make_shared<PeerLog>();
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace lirra::testing
