// Responder: the answer to one page command, given exactly once (later answers are ignored) from
// any thread; the shell finishes the page's request on the main thread. A call whose every copy of
// the responder is gone without an answer fails with kNoAnswer, so a page never waits forever.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lirra::shell {

inline constexpr std::string_view kNoAnswer = "the command ended without an answer";

struct Reply {
  enum class Kind { Json, Bytes, Error };
  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes or the error text
};

class Responder {
 public:
  using Finish = std::function<void(Reply)>;  // runs on the main thread

  Responder() = default;
  explicit Responder(Finish finish);

  void json(std::string text) { answer({Reply::Kind::Json, std::move(text)}); }
  void bytes(std::string data) { answer({Reply::Kind::Bytes, std::move(data)}); }
  void error(std::string message) { answer({Reply::Kind::Error, std::move(message)}); }
  void answer(Reply reply);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lirra::shell
