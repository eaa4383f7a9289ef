#include "lib/crash_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "store/paths.h"

namespace lirra {

std::string crash_report_text(const PanicInfo& info) {
  const std::string where = info.file + ":" + std::to_string(info.line);
  std::string text = "panicked at " + where + ":" + std::to_string(info.column);
  if (!info.message.empty()) text += ":\n" + info.message;
  return text + "\nat " + where;
}

void write_crash_report(const PanicInfo& info) {
  const auto path = crash_report_path();
  if (!path) return;
  // The folder is not created: a first run with nothing on disk leaves no report.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = crash_report_text(info);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void install_crash_hook() {
  auto previous = std::make_shared<PanicHook>(take_panic_hook());
  set_panic_hook([previous](const PanicInfo& info) {
    write_crash_report(info);
    if (*previous) (*previous)(info);
  });
}

}  // namespace lirra
