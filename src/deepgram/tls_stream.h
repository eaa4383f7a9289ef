// TlsStream: the TLS layer under the WebSocket. It is the plain Asio TLS stream, except for the
// WebSocket teardown: the close_notify exchange that follows a finished close handshake or a
// failed connection is best effort, so its own failure (a peer that closes TCP at once, or sends
// its close frame after our close_notify) never replaces the WebSocket's outcome.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/system/error_code.hpp>
#include <utility>

namespace lirra::deepgram {

class TlsStream {
 public:
  using next_layer_type = boost::asio::ssl::stream<boost::beast::tcp_stream>;
  using executor_type = next_layer_type::executor_type;

  TlsStream(const boost::asio::any_io_executor& ex, boost::asio::ssl::context& ctx) : s_(ex, ctx) {}

  executor_type get_executor() { return s_.get_executor(); }
  next_layer_type& next_layer() { return s_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& b, Token&& token) {
    return s_.async_read_some(b, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& b, Token&& token) {
    return s_.async_write_some(b, std::forward<Token>(token));
  }

 private:
  next_layer_type s_;
};

template <class Handler>
void async_teardown(boost::beast::role_type, TlsStream& stream, Handler&& handler) {
  auto ex = boost::asio::get_associated_executor(handler, stream.get_executor());
  stream.next_layer().async_shutdown(boost::asio::bind_executor(
      ex, [h = std::forward<Handler>(handler)](boost::system::error_code) mutable {
        std::move(h)(boost::system::error_code{});
      }));
}

}  // namespace lirra::deepgram
