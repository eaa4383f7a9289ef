/*
 * Runs a TLS server and a CONNECT proxy for tests. Each has its own io_context, driven by one
 * background thread that the constructor starts and the destructor stops and joins. Every accepted
 * connection gets a detached coroutine. The server reads one request head, counts the hit and
 * picks the path's fixed answer under a mutex, writes the response and ends the connection. The
 * proxy records the CONNECT target, connects to it and copies bytes both ways. Test threads reach
 * the shared maps and lists only through lock-guarded members.
 */
#include "updater/https_server.h"

#include <array>
#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdlib>
#include <stdexcept>

namespace lirra::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

// The coroutines hold a raw pointer to this state. It outlives them because the destructors stop
// io and join the thread before the unique_ptr member is destroyed.
struct HttpsServer::State {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::mutex mu;
  std::map<std::string, HttpAnswer> answers;
  std::map<std::string, int> hits;
};

namespace {

// Any status other than 200 and 404 gets the reason "Error"; for example, 500 is sent as "500
// Error".
std::string reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

asio::awaitable<void> serve(HttpsServer::State* state, tcp::socket socket) {
  try {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), state->tls);
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    std::string request;
    co_await asio::async_read_until(stream, asio::dynamic_buffer(request), "\r\n\r\n",
                                    asio::use_awaitable);
    // The path is the text between the first and second spaces of the request line: "GET
    // /latest.json HTTP/1.1" gives "/latest.json".
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    // A path with no registered answer gets 404 with the body "no such file". It is still counted
    // in hits.
    HttpAnswer answer{404, "no such file", std::string::npos};
    {
      std::lock_guard lock(state->mu);
      ++state->hits[path];
      if (auto it = state->answers.find(path); it != state->answers.end()) answer = it->second;
    }
    // Content-Length always gives the full body length, even when cut_after sends fewer bytes, so
    // the client expects more than arrives.
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) +
                      "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    out += answer.body.substr(0, answer.cut_after);
    co_await asio::async_write(stream, asio::buffer(out), asio::use_awaitable);
    // A complete answer ends with a TLS shutdown. A cut answer closes the TCP socket without one,
    // so the client sees the connection drop mid-body.
    if (answer.cut_after == std::string::npos)
      co_await stream.async_shutdown(asio::use_awaitable);
    else
      stream.next_layer().close();
  } catch (const std::exception&) {
    // The client hung up or refused the connection: nothing to answer.
  }
}

asio::awaitable<void> accept_loop(HttpsServer::State* state) {
  while (true) {
    tcp::socket socket = co_await state->acceptor.async_accept(asio::use_awaitable);
    // Detached coroutines let several connections be served at once on the single io thread. The
    // loop ends only when io is stopped.
    asio::co_spawn(state->io, serve(state, std::move(socket)), asio::detached);
  }
}

}  // namespace

struct ConnectProxy::State {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::mutex mu;
  std::vector<std::string> tunnels;
};

namespace {

// Copies until a read or write fails, which includes the end of the stream. It then closes only
// the sending side of the other socket, so the peer sees the end while the opposite direction
// keeps flowing.
asio::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  std::array<char, 16384> buf;
  try {
    while (true) {
      const auto n = co_await from.async_read_some(asio::buffer(buf), asio::use_awaitable);
      co_await asio::async_write(to, asio::buffer(buf.data(), n), asio::use_awaitable);
    }
  } catch (const std::exception&) {
    boost::system::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
  }
}

asio::awaitable<void> tunnel(ConnectProxy::State* state, tcp::socket client) {
  try {
    std::string request;
    co_await asio::async_read_until(client, asio::dynamic_buffer(request), "\r\n\r\n",
                                    asio::use_awaitable);
    if (!request.starts_with("CONNECT ")) co_return;
    const std::string target = request.substr(8, request.find(' ', 8) - 8);
    {
      std::lock_guard lock(state->mu);
      state->tunnels.push_back(target);
    }
    const auto colon = target.rfind(':');
    tcp::socket server(state->io);
    // make_address takes only numeric addresses, so a host name in the target throws and ends this
    // tunnel.
    co_await server.async_connect(
        {asio::ip::make_address(target.substr(0, colon)),
         static_cast<unsigned short>(std::stoi(target.substr(colon + 1)))},
        asio::use_awaitable);
    co_await asio::async_write(
        client, asio::buffer(std::string_view("HTTP/1.1 200 Connection established\r\n\r\n")),
        asio::use_awaitable);
    using namespace boost::asio::experimental::awaitable_operators;
    // && waits until both directions have finished before the sockets go out of scope.
    co_await (pump(client, server) && pump(server, client));
  } catch (const std::exception&) {
    // Either side went away.
  }
}

asio::awaitable<void> proxy_loop(ConnectProxy::State* state) {
  while (true) {
    tcp::socket socket = co_await state->acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(state->io, tunnel(state, std::move(socket)), asio::detached);
  }
}

// Port 0 lets the system choose a free port. The chosen one is read back from local_endpoint.
tcp::endpoint listen_on_loopback(tcp::acceptor& acceptor) {
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(local.protocol());
  acceptor.bind(local);
  acceptor.listen();
  return acceptor.local_endpoint();
}

}  // namespace

ConnectProxy::ConnectProxy() : state_(std::make_unique<State>()) {
  port_ = listen_on_loopback(state_->acceptor).port();
  asio::co_spawn(state_->io, proxy_loop(state_.get()), asio::detached);
  // run() returns only after io.stop(), because the accept loop always keeps an operation pending.
  thread_ = std::thread([state = state_.get()] { state->io.run(); });
}

ConnectProxy::~ConnectProxy() {
  state_->io.stop();
  thread_.join();
}

std::vector<std::string> ConnectProxy::tunnels() {
  std::lock_guard lock(state_->mu);
  return state_->tunnels;
}

HttpsServer::HttpsServer(const std::filesystem::path& dir)
    : cert_(dir / "cert.pem"), state_(std::make_unique<State>()) {
  const auto key = dir / "key.pem";
  const std::string make_cert =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert_.string() + "' 2>/dev/null";
  if (std::system(make_cert.c_str()) != 0) throw std::runtime_error("openssl req failed");
  state_->tls.use_certificate_chain_file(cert_.string());
  state_->tls.use_private_key_file(key.string(), asio::ssl::context::pem);
  port_ = listen_on_loopback(state_->acceptor).port();
  asio::co_spawn(state_->io, accept_loop(state_.get()), asio::detached);
  thread_ = std::thread([state = state_.get()] { state->io.run(); });
}

HttpsServer::~HttpsServer() {
  state_->io.stop();
  thread_.join();
}

// Replaces any earlier answer for the path. Later requests get the new answer.
void HttpsServer::answer(const std::string& path, HttpAnswer a) {
  std::lock_guard lock(state_->mu);
  state_->answers[path] = std::move(a);
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int HttpsServer::hits(const std::string& path) {
  std::lock_guard lock(state_->mu);
  // operator[] inserts a zero count for an unseen path, so a path never requested gives 0.
  return state_->hits[path];
}

}  // namespace lirra::testing
