// One program per data folder. The first start takes the folder's lock ("instance.lock", an
// flock, which the kernel lets go of however the program ends, kill -9 among it) and listens on a
// socket beside it ("instance.sock"). A later start finds the lock taken and hands over to that
// program: it sends the one hand-over message, and ends once the answer says the program took it;
// when the answer says the program is ending, it waits for the lock and goes on as the first. The
// socket belongs to the lock's holder, which binds it anew over what a killed program left. Only a
// peer of the same user, with the hand-over message and nothing else, is answered.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "runtime/fd.h"
#include "runtime/result.h"

namespace lirra {

inline constexpr std::string_view kInstanceLockName = "instance.lock";
inline constexpr std::string_view kInstanceSocketName = "instance.sock";

class InstanceLock {
 public:
  enum class Answer { taken, ending };

  // The lock of `folder` (an existing folder), or none once the program holding it took the
  // hand-over; a text saying so when the holder neither took it nor let go of the lock within
  // `wait`. Where no lock file can be made (a read-only folder), the program cannot know of
  // another: it gets a lock that holds nothing.
  static Result<std::optional<InstanceLock>> take_or_hand_over(
      const std::filesystem::path& folder, std::chrono::steady_clock::duration wait);

  InstanceLock(InstanceLock&&) noexcept;
  InstanceLock& operator=(InstanceLock&&) = delete;
  ~InstanceLock();

  // Answers hand-overs on a thread of its own, one at a time, until the lock goes; on_hand_over
  // runs on that thread and says whether the program took it. Without a socket (it could not be
  // made) nothing is served.
  void serve(std::function<Answer()> on_hand_over);

 private:
  struct Server;
  InstanceLock(Fd lock, std::optional<Fd> listening);
  Fd lock_;
  std::unique_ptr<Server> server_;
};

}  // namespace lirra
