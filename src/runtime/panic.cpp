/*
 * Keeps one process-wide panic hook behind a mutex, plus a name for each thread, and reports
 * panics through that hook. panic() reports and then throws PanicUnwind. run_guarded catches that
 * without reporting it again, and reports any other escaping exception itself, with an unknown
 * location.
 */
#include "runtime/panic.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace lirra {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

PanicHook& hook_slot() {
  static PanicHook hook = default_panic_hook;
  return hook;
}

// Threads that never call set_thread_name report as "<unnamed>".
thread_local std::string t_name = "<unnamed>";

// The hook is copied under the lock and called outside it, so a hook that calls set_panic_hook
// cannot deadlock.
void report(PanicInfo info) {
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) hook(info);
}

}  // namespace

std::string panic_message(const PanicInfo& info) {
  return "thread '" + info.thread + "' panicked at " + info.file + ":" + std::to_string(info.line) +
         ":" + std::to_string(info.column) + ":\n" + info.message;
}

void default_panic_hook(const PanicInfo& info) {
  std::string text = panic_message(info) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  return std::exchange(hook_slot(), std::move(hook));
}

// Puts the default hook back and answers the one that was installed.
PanicHook take_panic_hook() {
  return set_panic_hook(default_panic_hook);
}

void set_thread_name(std::string name) {
  t_name = std::move(name);
}
const std::string& thread_name() {
  return t_name;
}

void panic(std::string_view message, SourceLocation loc) {
  report(PanicInfo{std::string(message), loc.file_name(), static_cast<unsigned>(loc.line()),
                   static_cast<unsigned>(loc.column()), t_name});
  throw PanicUnwind{std::string(message)};
}

// Answers false for every exception that escapes body, PanicUnwind included.
bool run_guarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const PanicUnwind&) {
    // Already reported by panic().
  } catch (const std::exception& e) {
    report(PanicInfo{e.what(), "<unknown>", 0, 0, t_name});
  } catch (...) {
    report(PanicInfo{"unknown exception", "<unknown>", 0, 0, t_name});
  }
  return false;
}

}  // namespace lirra
