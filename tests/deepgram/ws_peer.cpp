/*
 * Runs a scripted TLS WebSocket server on a loopback port for tests. For each connection, WsPeer's
 * own io_context thread completes the TLS handshake, reads the HTTP upgrade request and records
 * its target and lowercased headers in the shared PeerLog. It then hands a PeerSession to the
 * test's script. Session steps keep their errors instead of throwing, so a script runs on after
 * the client leaves. PeerLog's mutex is needed because the test thread reads it while the server
 * thread writes it.
 */
#include "deepgram/ws_peer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>

namespace lirra::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
// Completion token that stores a failure in ec instead of throwing; most steps then ignore it.
auto with(error_code& ec) {
  return asio::redirect_error(asio::use_awaitable, ec);
}
}  // namespace

void PeerLog::set_request(std::string target, std::multimap<std::string, std::string> headers) {
  std::lock_guard lock(mu_);
  target_ = std::move(target);
  headers_ = std::move(headers);
}

// Notifies after unlocking, waking any wait() to recheck its predicate against the new frame.
void PeerLog::add(PeerFrame f) {
  {
    std::lock_guard lock(mu_);
    frames_.push_back(std::move(f));
  }
  changed_.notify_all();
}

std::string PeerLog::target() const {
  std::lock_guard lock(mu_);
  return target_;
}

std::multimap<std::string, std::string> PeerLog::headers() const {
  std::lock_guard lock(mu_);
  return headers_;
}

std::vector<PeerFrame> PeerLog::frames() const {
  std::lock_guard lock(mu_);
  return frames_;
}

std::size_t PeerLog::count(bool text, std::string_view data) const {
  std::lock_guard lock(mu_);
  std::size_t n = 0;
  for (const PeerFrame& f : frames_) n += f.text == text && f.data == data;
  return n;
}

// Returns false if the predicate still fails after limit. Only add() notifies, so this waits on
// frames, not on the request.
bool PeerLog::wait(const std::function<bool(const std::vector<PeerFrame>&)>& pred,
                   std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, limit, [&] { return pred(frames_); });
}

// buffer and request hold the upgrade request that serve() reads before the script runs, so
// accept() answers that stored request instead of reading another.
struct PeerSession::Impl {
  Impl(tcp::socket socket, ssl::context& tls, std::shared_ptr<PeerLog> l)
      : ws(std::move(socket), tls), log(std::move(l)) {}
  websocket::stream<ssl::stream<beast::tcp_stream>> ws;
  std::shared_ptr<PeerLog> log;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
};

PeerSession::PeerSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PeerSession::~PeerSession() = default;

asio::awaitable<void> PeerSession::accept() {
  error_code ec;
  co_await impl_->ws.async_accept(impl_->request, with(ec));
}

// Answers the upgrade with a plain HTTP/1.1 response written on the TLS layer, then ends TLS, so
// no WebSocket handshake takes place.
asio::awaitable<void> PeerSession::refuse(http::status status) {
  http::response<http::string_body> res(status, 11);
  res.body() = "refused";
  res.prepare_payload();
  error_code ec;
  co_await http::async_write(impl_->ws.next_layer(), res, with(ec));
  co_await impl_->ws.next_layer().async_shutdown(with(ec));
}

// A fresh buffer per call keeps messages apart. Any error, the client's close included, yields
// nullopt and logs nothing.
asio::awaitable<std::optional<PeerFrame>> PeerSession::read() {
  beast::flat_buffer buffer;
  error_code ec;
  co_await impl_->ws.async_read(buffer, with(ec));
  if (ec) co_return std::nullopt;
  PeerFrame f{impl_->ws.got_text(), beast::buffers_to_string(buffer.data())};
  impl_->log->add(f);
  co_return f;
}

asio::awaitable<void> PeerSession::read_until_close_stream() {
  while (auto f = co_await read())
    if (f->text && f->data == R"({"type":"CloseStream"})") break;
}

asio::awaitable<void> PeerSession::send_text(std::string bytes) {
  impl_->ws.text(true);
  error_code ec;
  co_await impl_->ws.async_write(asio::buffer(bytes), with(ec));
}

asio::awaitable<void> PeerSession::send_binary(std::string bytes) {
  impl_->ws.binary(true);
  error_code ec;
  co_await impl_->ws.async_write(asio::buffer(bytes), with(ec));
}

asio::awaitable<void> PeerSession::ping() {
  error_code ec;
  co_await impl_->ws.async_ping({}, with(ec));
}

asio::awaitable<void> PeerSession::close(websocket::close_code code) {
  error_code ec;
  co_await impl_->ws.async_close(code, with(ec));
}

asio::awaitable<void> PeerSession::close_raw(std::string body) {
  // A server's frame is unmasked: FIN and the close opcode, the length, the body.
  std::string frame{char(0x88), char(body.size())};
  frame += body;
  // Writing straight to the TLS stream sends the code and body exactly as given. The single length
  // byte holds the size directly, which fits bodies of up to 125 bytes.
  auto& tls = impl_->ws.next_layer();
  error_code ec;
  co_await asio::async_write(tls, asio::buffer(frame), with(ec));
  // The client answers with its own close frame and then its close_notify.
  char sink[512];
  while (!ec) co_await tls.async_read_some(asio::buffer(sink), with(ec));
  // Reached once reading fails, normally when the client ends the stream.
  co_await tls.async_shutdown(with(ec));
  beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

// With abort, a zero linger makes close() reset the connection rather than send FIN. Either way,
// no WebSocket close or TLS close_notify is sent.
void PeerSession::drop(bool abort) {
  auto& socket = beast::get_lowest_layer(impl_->ws).socket();
  error_code ec;
  if (abort) socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

// Port 0 lets the system choose a free port. It is read into port_ before the server thread
// starts.
WsPeer::WsPeer(const TestCertificate& cert, PeerScript script)
    : tls_(ssl::context::tls_server),
      acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
      script_(std::move(script)) {
  tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
  tls_.use_private_key(asio::buffer(cert.key_pem), ssl::context::pem);
  port_ = acceptor_.local_endpoint().port();
  asio::co_spawn(io_, serve(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

WsPeer::~WsPeer() {
  io_.stop();
  thread_.join();
}

asio::awaitable<void> WsPeer::serve() {
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor_.async_accept(with(ec));
    if (ec) co_return;
    asio::co_spawn(
        io_,
        [this, s = std::move(socket)]() mutable -> asio::awaitable<void> {
          auto impl = std::make_unique<PeerSession::Impl>(std::move(s), tls_, log_);
          // raw stays usable after impl moves into session, which owns the Impl for the rest of
          // this coroutine.
          auto* raw = impl.get();
          PeerSession session(std::move(impl));
          error_code e;
          co_await raw->ws.next_layer().async_handshake(ssl::stream_base::server, with(e));
          // A failed TLS handshake, such as the client rejecting the certificate, ends the
          // connection without running the script.
          if (e) co_return;
          co_await http::async_read(raw->ws.next_layer(), raw->buffer, raw->request, with(e));
          if (e) co_return;
          std::multimap<std::string, std::string> headers;
          for (const auto& field : raw->request) {
            std::string name(field.name_string());
            // Lowercased names let tests match fixed lowercase keys; the multimap also keeps them
            // sorted by name.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            headers.emplace(std::move(name), std::string(field.value()));
          }
          // Recorded before the script runs, so the request is visible even when the script
          // refuses it.
          log_->set_request(std::string(raw->request.target()), std::move(headers));
          co_await script_(session);
        },
        asio::detached);
  }
}

}  // namespace lirra::testing
