// The sessions whose files are still being written: each from its start until its stop has saved
// the record (or handed it to SavesPending, or given up). Deleting all data leaves their files
// alone, and the program's end waits for them. A session is held by the token its start takes; the
// token goes with the session's handles at the end of the stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/session_checkpoint.h"

namespace lirra {

class SessionsInUse {
 public:
  class Token {
   public:
    Token() = default;
    Token(Token&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), id_(std::move(o.id_)) {}
    Token& operator=(Token&& o) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { release(); }

   private:
    friend class SessionsInUse;
    Token(SessionsInUse* owner, std::string id) : owner_(owner), id_(std::move(id)) {}
    void release();
    SessionsInUse* owner_ = nullptr;
    std::string id_;
  };

  // Held until the token goes.
  Token hold(std::string id, std::shared_ptr<SessionCheckpoint> checkpoint);
  std::set<std::string> ids() const;
  // Waits until none is held, or until the deadline; answers the checkpoints of those still held.
  std::vector<std::shared_ptr<SessionCheckpoint>> wait_until_none(
      std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::shared_ptr<SessionCheckpoint>> held_;
};

}  // namespace lirra
