// The crash hook: on a panic it writes "last-crash.txt" in the application-data folder (replacing
// any earlier report), then hands the panic to the previously installed hook. The file always
// holds one whole report: faults on several threads at once, or a write cut off by a full disk,
// leave the latest complete one.
#pragma once

#include <string>

#include "runtime/panic.h"

namespace lirra {

// "panicked at F:L:C[:\n{message}]\nat F:L"
std::string crash_report_text(const PanicInfo& info);

// Writes the report for info as records are written (a temporary file, then a rename), one
// writer at a time; every failure is ignored.
void write_crash_report(const PanicInfo& info);

// Installs write_crash_report in front of the current hook.
void install_crash_hook();

}  // namespace lirra
