/*
 * Tracks held sessions as an id-to-checkpoint map under one mutex: hold adds an entry and returns
 * a move-only token, whose release erases it and wakes wait_until_none.
 */
#include "lib/sessions_in_use.h"

namespace lirra {

SessionsInUse::Token& SessionsInUse::Token::operator=(Token&& o) noexcept {
  if (this != &o) {
    release();
    owner_ = std::exchange(o.owner_, nullptr);
    id_ = std::move(o.id_);
  }
  return *this;
}

void SessionsInUse::Token::release() {
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mu_);
    owner_->held_.erase(id_);
  }
  // Notified after the lock is dropped, so a woken waiter can take it at once.
  owner_->changed_.notify_all();
  owner_ = nullptr;
}

SessionsInUse::Token SessionsInUse::hold(std::string id,
                                         std::shared_ptr<SessionCheckpoint> checkpoint) {
  std::lock_guard lock(mu_);
  // Holding an id twice replaces its checkpoint, and the first token released erases the entry for
  // both.
  held_[id] = std::move(checkpoint);
  return Token(this, std::move(id));
}

std::set<std::string> SessionsInUse::ids() const {
  std::lock_guard lock(mu_);
  std::set<std::string> out;
  for (const auto& [id, checkpoint] : held_) out.insert(id);
  return out;
}

std::vector<std::shared_ptr<SessionCheckpoint>> SessionsInUse::wait_until_none(
    std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  changed_.wait_until(lock, deadline, [&] { return held_.empty(); });
  std::vector<std::shared_ptr<SessionCheckpoint>> left;
  for (const auto& [id, checkpoint] : held_) left.push_back(checkpoint);
  return left;
}

}  // namespace lirra
