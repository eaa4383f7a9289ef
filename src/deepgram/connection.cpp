#include "deepgram/connection.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "deepgram/failure_text.h"
#include "deepgram/tls_stream.h"

namespace lirra::deepgram {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kMessageLimit = 64u << 20;

auto with(error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}

// Complete before any stream is made from it: a stream copies the verify mode when it is created.
Result<ssl::context> make_tls_context(const TrustStore& trust) {
  ssl::context ctx(ssl::context::tls_client);
  error_code ec;
  if (trust.pem.empty())
    ctx.set_default_verify_paths(ec);
  else
    ctx.add_certificate_authority(asio::buffer(trust.pem), ec);
  if (ec) return err(failure_text(ec));
  ctx.set_verify_mode(ssl::verify_peer, ec);
  if (ec) return err(failure_text(ec));
  return ctx;
}

// Host-name (or address) verification and SNI; SNI carries names only, never addresses.
Result<void> configure_peer_check(SSL* ssl_handle, const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_handle);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
      return err("TLS error: cannot check the peer address");
    return ok();
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
      SSL_set_tlsext_host_name(ssl_handle, host.c_str()) != 1)
    return err("TLS error: cannot check the peer host name");
  return ok();
}

std::string verify_detail(SSL* ssl_handle) {
  const long result = SSL_get_verify_result(ssl_handle);
  if (result == X509_V_OK) return {};
  return X509_verify_cert_error_string(result);
}

}  // namespace

class Connection {
 public:
  Connection(asio::any_io_executor ex, ssl::context ctx) : ctx_(std::move(ctx)), ws_(ex, ctx_) {}

  websocket::stream<TlsStream>& ws() { return ws_; }
  SSL* ssl_handle() { return ws_.next_layer().next_layer().native_handle(); }

  // The reading side saw the service's close, or the connection fail.
  bool peer_closed = false;
  bool broken = false;
  // The connection's first failure, as either side met it. The WebSocket layer hands that error to
  // the one operation that met it and fails the other half's as aborted.
  std::optional<std::string> failure;

  std::string record_failure(const error_code& ec) {
    if (!failure) failure = failure_text(ec);
    return *failure;
  }

 private:
  ssl::context ctx_;
  websocket::stream<TlsStream> ws_;
};

asio::awaitable<Result<std::shared_ptr<Connection>>> connect(
    const ListenRequest& request, const TrustStore& trust,
    std::optional<std::chrono::steady_clock::duration> idle_timeout) {
  auto ctx = make_tls_context(trust);
  if (!ctx) co_return std::move(ctx).take_error();
  auto c = std::make_shared<Connection>(co_await asio::this_coro::executor, std::move(*ctx));
  auto& ws = c->ws();
  SSL* ssl_handle = c->ssl_handle();
  if (auto r = configure_peer_check(ssl_handle, request.host); !r)
    co_return std::move(r).take_error();

  error_code ec;
  tcp::resolver resolver(co_await asio::this_coro::executor);
  const auto endpoints =
      co_await resolver.async_resolve(request.host, std::to_string(request.port), with(ec));
  if (ec) co_return err(failure_text(ec));
  if (endpoints.empty()) co_return err(kNoAddress);

  co_await beast::get_lowest_layer(ws).async_connect(endpoints, with(ec));
  if (ec) co_return err(failure_text(ec));

  co_await ws.next_layer().next_layer().async_handshake(ssl::stream_base::client, with(ec));
  if (ec) co_return err(failure_text(ec, verify_detail(ssl_handle)));

  // Only the handshake headers and the credential: no user agent, origin or subprotocol.
  ws.set_option(websocket::stream_base::decorator(
      [auth = request.authorization](websocket::request_type& req) {
        req.erase(http::field::user_agent);
        req.set(http::field::authorization, auth);
      }));
  ws.read_message_max(kMessageLimit);
  if (idle_timeout)
    ws.set_option(websocket::stream_base::timeout{*idle_timeout, *idle_timeout, true});
  websocket::response_type response;
  co_await ws.async_handshake(response, request.host_header, request.target, with(ec));
  if (ec == websocket::error::upgrade_declined)
    co_return err(refusal_text(response.result(), response.result_int()));
  if (ec) co_return err(failure_text(ec, verify_detail(ssl_handle)));
  co_return c;
}

std::pair<SendHalf, ReceiveHalf> split(std::shared_ptr<Connection> c) {
  return {SendHalf(c), ReceiveHalf(c)};
}

namespace {

// The service closed, whatever its close frame says. Beast reads a close frame whose code no peer
// may send (1005, 1006, 1015, reserved or undefined ones), or whose body is malformed, as a
// protocol error: it answers with its own close (1002) and ends the connection, so for the reading
// side this is the service's close all the same.
bool closed_by_peer(const error_code& ec) {
  return ec == websocket::error::closed || ec == websocket::error::bad_close_code ||
         ec == websocket::error::bad_close_size || ec == websocket::error::bad_close_payload;
}

asio::awaitable<Result<void>> send_frame(Connection& c, bool binary, asio::const_buffer data) {
  if (c.peer_closed) co_return err(kSendAfterClosing);
  if (c.broken) co_return err(kAlreadyClosed);
  c.ws().binary(binary);
  error_code ec;
  co_await c.ws().async_write(data, with(ec));
  if (!ec) co_return ok();
  if (c.peer_closed) co_return err(kSendAfterClosing);
  if (c.broken || ec == asio::error::operation_aborted) co_return err(kAlreadyClosed);
  co_return err(c.record_failure(ec));
}

}  // namespace

asio::awaitable<Result<void>> SendHalf::send_text(std::string_view text) {
  co_return co_await send_frame(*c_, false, asio::buffer(text.data(), text.size()));
}

asio::awaitable<Result<void>> SendHalf::send_binary(std::string bytes) {
  co_return co_await send_frame(*c_, true, asio::buffer(bytes));
}

asio::awaitable<Result<Incoming>> ReceiveHalf::next() {
  beast::flat_buffer buffer;
  error_code ec;
  co_await c_->ws().async_read(buffer, with(ec));
  if (closed_by_peer(ec)) {
    c_->peer_closed = true;
    co_return Incoming{};
  }
  if (ec) {
    c_->broken = true;
    // Aborted because the sending side met the failure first: that failure is the reading side's.
    if (ec == asio::error::operation_aborted && c_->failure) co_return err(*c_->failure);
    co_return err(c_->record_failure(ec));
  }
  Incoming in;
  in.kind = c_->ws().got_text() ? Incoming::Kind::Text : Incoming::Kind::Binary;
  in.data = beast::buffers_to_string(buffer.data());
  co_return in;
}

}  // namespace lirra::deepgram
