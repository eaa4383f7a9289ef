#include "lib/crash_report.h"

#include <memory>

#include "store/files.h"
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
  (void)replace_file(*path, crash_report_text(info));
}

void install_crash_hook() {
  auto previous = std::make_shared<PanicHook>(take_panic_hook());
  set_panic_hook([previous](const PanicInfo& info) {
    write_crash_report(info);
    if (*previous) (*previous)(info);
  });
}

}  // namespace lirra
