#include "store/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "runtime/fd.h"
#include "runtime/os_error.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

// The kernel's own bound on links followed while resolving one path.
constexpr int kMaxLinks = 40;

// Two replacements of one file from different threads would otherwise share the temporary name.
std::mutex g_replace_mutex;

// Where a write of path lands: path itself, or the end of its chain of symbolic links, which may
// be missing (a dangling link then gets its file) but must be a file when it exists.
Result<fs::path> write_target(fs::path path) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // Missing (or out of reach, which the open then reports): the file is made there.
    if (::lstat(path.c_str(), &st) != 0) return path;
    if (!S_ISLNK(st.st_mode)) {
      // Replacing what a link leads to when it is not a file (a folder, a device, a FIFO) would
      // put a file in its place, somewhere the user never gave us.
      if (hops > 0 && !S_ISREG(st.st_mode)) return os_error(S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP);
      return path;
    }
    if (hops == kMaxLinks) return os_error(ELOOP);
    std::error_code ec;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return os_error(ec);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path, std::size_t limit,
                                           struct stat* opened) {
  // Opening a FIFO without O_NONBLOCK waits for a writer; fstat then tells what was opened.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return std::nullopt;
  if (opened) *opened = st;
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0)
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  // Read straight into the string, sized from the file's length plus one byte that tells whether
  // it grew meanwhile; a growing file is read on to its end, within the limit.
  std::string out(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == out.size()) {
      if (filled > limit) return std::nullopt;
      out.resize(std::min(out.size() * 2 + 65536, limit + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return out;
}

Result<void> replace_file(const fs::path& path, std::string_view bytes) {
  std::lock_guard lock(g_replace_mutex);
  auto target = write_target(path);
  if (!target) return std::move(target).take_error();
  fs::path tmp = *target;
  tmp += ".tmp";
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error();
  // A leftover temporary keeps the mode it was made with.
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      !fd.close()) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return os_error(code);
  }
  if (std::rename(tmp.c_str(), target->c_str()) != 0) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return os_error(code);
  }
  // Make the rename itself durable.
  if (Fd dir(::open(target->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir.get() >= 0)
    ::fsync(dir.get());
  return ok();
}

}  // namespace lirra
