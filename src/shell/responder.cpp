/*
 * One shared State per command: every copy of a Responder points to it, the atomic exchange lets
 * only the first answer through, and the last copy's destruction sends kNoAnswer.
 */
#include "shell/responder.h"

#include <atomic>

#include "shell/main_thread.h"

namespace lirra::shell {

struct Responder::State {
  Finish finish;
  std::atomic<bool> answered{false};

  void deliver(Reply reply) {
    if (answered.exchange(true)) return;
    post_to_main([finish = std::move(finish), reply = std::move(reply)]() mutable {
      finish(std::move(reply));
    });
  }
  ~State() { deliver({Reply::Kind::Error, std::string(kNoAnswer)}); }
};

Responder::Responder(Finish finish) : state_(std::make_shared<State>()) {
  state_->finish = std::move(finish);
}

void Responder::answer(Reply reply) {
  if (state_) state_->deliver(std::move(reply));
}

// A default-constructed Responder has no state, so it counts as answered.
bool Responder::answered() const {
  return !state_ || state_->answered.load();
}

}  // namespace lirra::shell
