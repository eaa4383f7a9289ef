/*
 * Keeps one instance per folder. An exclusive flock on a lock file marks the holder, which also
 * listens on a Unix socket in that folder. A later start that finds the lock held connects, sends
 * one hand-over line and reads one reply line. A taken reply ends that start, and an ending reply
 * makes it only wait for the lock, retrying every 50 ms until its deadline. The holder answers on
 * a thread started by serve, one connection at a time, asking its callback whether it takes the
 * hand-over.
 */
#include "lib/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/panic.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines are compared byte for byte, and each ends in a newline so receive_line can stop there.
constexpr std::string_view kHandOver = "lirra: show the history\n";
constexpr std::string_view kTaken = "taken\n";
constexpr std::string_view kEnding = "ending\n";
// How long a peer may take to send its message once connected.
constexpr auto kPeerWait = 2s;
constexpr auto kRetry = 50ms;

enum class Reply { taken, ending, none };

struct Address {
  sockaddr_un un{};
  socklen_t size = 0;
};

// The socket's path, or where that is too long for an address, the same file reached through the
// folder's descriptor.
std::optional<Address> socket_address(const fs::path& folder, int dir) {
  std::string path = (folder / kInstanceSocketName).string();
  Address a;
  // sun_path is short, 108 bytes on Linux, so a longer path is reached through the open folder
  // descriptor under /proc/self/fd.
  if (path.size() >= sizeof(a.un.sun_path))
    path = "/proc/self/fd/" + std::to_string(dir) + "/" + std::string(kInstanceSocketName);
  if (path.size() >= sizeof(a.un.sun_path)) return std::nullopt;
  a.un.sun_family = AF_UNIX;
  std::memcpy(a.un.sun_path, path.c_str(), path.size() + 1);
  // The address length counts the terminating NUL copied above.
  a.size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return a;
}

Fd open_folder(const fs::path& folder) {
  return Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Accepts a peer only when the uid from SO_PEERCRED equals our effective uid.
bool same_user(int socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
         cred.uid == ::geteuid();
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. EINTR retries,
    // while zero or any other error gives false.
    const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Up to `size` bytes, the last of them a line feed, or what came before the end or the deadline.
std::string receive_line(int socket, std::size_t size, Clock::time_point deadline) {
  std::string got;
  while (got.size() < size && (got.empty() || got.back() != '\n')) {
    // The time left is rounded up, so under a millisecond left still polls for 1 ms rather than 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    // Never asks for more than size minus what is already held, so got never grows past size.
    const ssize_t n = ::recv(socket, buf, std::min(sizeof buf, size - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

Reply hand_over(const fs::path& folder, Clock::time_point deadline) {
  const Fd dir = open_folder(folder);
  if (dir.get() < 0) return Reply::none;
  const auto address = socket_address(folder, dir.get());
  if (!address) return Reply::none;
  const Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0 ||
      ::connect(s.get(), reinterpret_cast<const sockaddr*>(&address->un), address->size) != 0 ||
      !same_user(s.get()) || !send_all(s.get(), kHandOver))
    return Reply::none;
  // Reads at most the 7 bytes of kEnding, the longer reply. Anything else, including a timeout or
  // a closed socket, counts as none.
  const std::string reply = receive_line(s.get(), kEnding.size(), deadline);
  if (reply == kTaken) return Reply::taken;
  if (reply == kEnding) return Reply::ending;
  return Reply::none;
}

// The holder's socket, bound anew over whatever a killed holder left there.
std::optional<Fd> listen_on(const fs::path& folder) {
  const Fd dir = open_folder(folder);
  if (dir.get() < 0) return std::nullopt;
  const auto address = socket_address(folder, dir.get());
  if (!address) return std::nullopt;
  ::unlinkat(dir.get(), std::string(kInstanceSocketName).c_str(), 0);
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0 ||
      ::bind(s.get(), reinterpret_cast<const sockaddr*>(&address->un), address->size) != 0 ||
      ::listen(s.get(), 16) != 0)
    return std::nullopt;
  return s;
}

void answer(int socket, const std::function<InstanceLock::Answer()>& on_hand_over) {
  if (!same_user(socket)) return;
  // A peer has kPeerWait to send its line, and a slow one holds up the serving thread that long.
  const std::string message = receive_line(socket, kHandOver.size(), Clock::now() + kPeerWait);
  if (message != kHandOver) return;
  // Only a taken answer sends taken; every other answer sends ending.
  const bool taken = on_hand_over() == InstanceLock::Answer::taken;
  (void)send_all(socket, taken ? kTaken : kEnding);
}

}  // namespace

struct InstanceLock::Server {
  explicit Server(Fd fd) : listening(std::move(fd)) {}
  // shutdown makes the blocked accept4 fail, so the loop returns and join can finish. The
  // listening descriptor closes after this body, once the thread is gone.
  ~Server() {
    // Wakes the accept: the thread ends.
    ::shutdown(listening.get(), SHUT_RDWR);
    if (thread.joinable()) thread.join();
  }
  Fd listening;
  std::thread thread;
};

InstanceLock::InstanceLock(Fd lock, std::optional<Fd> listening) : lock_(std::move(lock)) {
  if (listening) server_ = std::make_unique<Server>(std::move(*listening));
}

InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<std::optional<InstanceLock>> InstanceLock::take_or_hand_over(const fs::path& folder,
                                                                    Clock::duration wait) {
  const auto deadline = Clock::now() + wait;
  bool holder_ending = false;
  for (;;) {
    Fd lock(::open((folder / kInstanceLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                   0600));
    // If the lock file cannot be opened, a lock holding that invalid descriptor and no server is
    // returned, and the start goes ahead.
    if (lock.get() < 0) return std::optional<InstanceLock>(InstanceLock(std::move(lock), {}));
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
      return std::optional<InstanceLock>(InstanceLock(std::move(lock), listen_on(folder)));
    // Any flock error other than EWOULDBLOCK also goes ahead, with no lock and no server.
    if (errno != EWOULDBLOCK) return std::optional<InstanceLock>(InstanceLock(Fd(-1), {}));
    // An ending holder lets go of the lock soon; until then it is only waited for.
    if (!holder_ending) {
      const Reply reply = hand_over(folder, deadline);
      // An empty optional means the running holder took the hand-over.
      if (reply == Reply::taken) return std::optional<InstanceLock>();
      // After an ending reply no more hand-overs are sent. A none reply leaves the next round to
      // try again.
      holder_ending = reply == Reply::ending;
    }
    if (Clock::now() >= deadline)
      return err("Lirra is already running for " + folder.string() +
                 (holder_ending ? " and did not end in time" : " and does not answer"));
    std::this_thread::sleep_for(kRetry);
  }
}

void InstanceLock::serve(std::function<Answer()> on_hand_over) {
  // Starts the thread at most once, and only when listen_on gave a socket.
  if (!server_ || server_->thread.joinable()) return;
  // Captures the raw descriptor; the Server that owns it outlives the thread because its
  // destructor joins first.
  server_->thread = std::thread([fd = server_->listening.get(), on = std::move(on_hand_over)] {
    set_thread_name("instance");
    run_guarded([&] {
      for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          // EINTR and ECONNABORTED are retried; any other failure, such as the one after shutdown,
          // ends the thread.
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;  // shut down: the lock goes
        }
        // The Fd closes each connection once it has been answered.
        const Fd connection(c);
        answer(connection.get(), on);
      }
    });
  });
}

}  // namespace lirra
