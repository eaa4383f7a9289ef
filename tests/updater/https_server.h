// A small HTTPS server on 127.0.0.1 for the updater's tests: a certificate made at start with the
// openssl tool (its file is the client's trust store), fixed answers by path, and answers that
// break off early to show a truncated download.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirra::testing {

struct HttpAnswer {
  int status = 200;
  std::string body;
  // Announce the full length but send only this many bytes, then drop the connection.
  std::size_t cut_after = std::string::npos;
};

class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& dir);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void answer(const std::string& path, HttpAnswer answer);
  std::string url(const std::string& path) const;
  std::string ca_file() const { return cert_.string(); }
  // Requests seen for the path.
  int hits(const std::string& path);

  struct State;

 private:
  std::filesystem::path cert_;
  unsigned short port_ = 0;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

// An HTTP proxy on 127.0.0.1 that tunnels CONNECT requests, to show that the proxy environment
// variables are honoured.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The targets of the CONNECT requests seen, such as "127.0.0.1:4433".
  std::vector<std::string> tunnels();

  struct State;

 private:
  unsigned short port_ = 0;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace lirra::testing
