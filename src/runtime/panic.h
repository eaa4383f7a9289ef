// panic(): an internal fault that cannot be handled. It runs the installed panic hook on the
// failing thread (the crash hook, then the standard message on standard error), then unwinds that
// thread. Thread entries wrap their body in run_guarded(), which ends only that thread.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <version>

namespace lirra {

#ifdef __cpp_lib_source_location
using SourceLocation = std::source_location;
#else
// clang 14 (the fuzz build) has no std::source_location with GCC 12's library: the same builtins.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    SourceLocation loc;
    loc.file_ = file;
    loc.line_ = line;
    loc.column_ = column;
    return loc;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};
#endif

struct PanicInfo {
  std::string message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::string thread;  // the thread's name, "<unnamed>" when it has none
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Thrown by panic() to unwind the thread; caught only by run_guarded().
struct PanicUnwind {
  std::string message;
};

[[noreturn]] void panic(std::string_view message, SourceLocation loc = SourceLocation::current());

// Replaces the hook and answers the previous one (the default hook prints the standard message).
PanicHook set_panic_hook(PanicHook hook);
PanicHook take_panic_hook();
void default_panic_hook(const PanicInfo& info);

// "thread '{name}' panicked at {file}:{line}:{column}:\n{message}"
std::string panic_message(const PanicInfo& info);

// Names the calling thread for panic reports.
void set_thread_name(std::string name);
const std::string& thread_name();

// Runs body; a panic or any other exception escaping it is reported through the hook (once) and
// swallowed. Answers true when body returned normally.
bool run_guarded(const std::function<void()>& body);

}  // namespace lirra
