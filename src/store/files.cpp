#include "store/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "runtime/fd.h"
#include "runtime/os_error.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

// Two replacements of one file from different threads would otherwise share the temporary name.
std::mutex g_replace_mutex;

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path, std::size_t limit,
                                           struct stat* opened, Links links) {
  // Opening a FIFO without O_NONBLOCK waits for a writer; fstat then tells what was opened.
  const int no_links = links == Links::Refuse ? O_NOFOLLOW : 0;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_links));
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
  fs::path tmp = path;
  tmp += ".tmp";
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error();
  // A leftover temporary keeps the mode it was made with.
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 ||
      !fd.close()) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return os_error(code);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return os_error(code);
  }
  // Make the rename itself durable.
  if (Fd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir.get() >= 0)
    ::fsync(dir.get());
  return ok();
}

}  // namespace lirra
