#include "store/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "store/paths.h"

namespace lirra {

Result<Fd> open_recording(std::string_view id) {
  auto path = recording_path(id);
  if (!path) return std::move(path).take_error();
  // O_NONBLOCK: a FIFO in its place must not wait for a writer; fstat then refuses it.
  Fd fd(::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return err(std::string(kNoRecording));
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0)
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace lirra
