// The environment a GTK or WebKit program under test gets, whatever desktop the tests run in: a
// fresh HOME, XDG_RUNTIME_DIR (mode 0700), XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_STATE_HOME under
// one temporary folder, and no session bus (an address that cannot connect, so that none is
// started on demand either, as dbus-x11 does for GTK programs with a DISPLAY), or on request one
// of its own (a dbus-daemon with tests/support/session-bus.conf, which starts no service on
// demand). So no user setting, theme, portal or accessibility bus reaches the program. The
// desktop's own variables are cleared. The data folder stays the test's (TempDataHome); DISPLAY is
// the caller's. The bus and the folder end with the object. scripts/isolated-env does the same
// for a command started from a script.
//
//   IsolatedEnv isolated;  // or IsolatedEnv isolated(SessionBus::private_bus);
//   Child app({program}, isolated.env({"DISPLAY=" + xvfb.display()}));
//
// The program itself needs no bus; with one, GDBus's worker thread takes GLib paths whose locks
// are made in libglib and taken in libgobject, libgdk and libgtk, which TSan (blind inside
// libglib, scripts/tsan.supp) reports as misused mutexes.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/support/child.h"

namespace lirra::testing {

enum class SessionBus { none, private_bus };

class IsolatedEnv {
 public:
  explicit IsolatedEnv(SessionBus bus = SessionBus::none) {
    char tmpl[] = "/tmp/lirra-env-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make the environment's folder");
    root_ = tmpl;
    for (const char* dir : {"run", "home", "config", "cache", "state"})
      std::filesystem::create_directory(root_ / dir);
    ::chmod((root_ / "run").c_str(), 0700);
    if (bus == SessionBus::none) {
      address_ = "disabled:";
      return;
    }
    const auto address = "unix:path=" + (root_ / "run" / "bus").string();
    // Its notes (it cannot raise its file limit when not allowed to) go to a file of its own.
    bus_ = std::make_unique<Child>(std::vector<std::string>{
        "sh", "-c", "exec dbus-daemon \"$@\" 2>\"$0\"", (root_ / "bus.log").string(), "--nofork",
        "--print-address=1", "--config-file=" LIRRA_SESSION_BUS_CONF, "--address=" + address});
    const auto printed = bus_->read_line(kHangLimit);
    if (!printed || !printed->starts_with(address)) {
      bus_.reset();
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
      throw std::runtime_error("the session bus did not start");
    }
    address_ = *printed;
  }
  ~IsolatedEnv() {
    bus_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  IsolatedEnv(const IsolatedEnv&) = delete;
  IsolatedEnv& operator=(const IsolatedEnv&) = delete;

  // Entries for Child's env: the isolation first, then extra (which may override it).
  std::vector<std::string> env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> out = {
        // Cleared: the desktop's Wayland display, theme, modules and session.
        "WAYLAND_DISPLAY",
        "WAYLAND_SOCKET",
        "GTK_THEME",
        "GTK_MODULES",
        "GTK_IM_MODULE",
        "GTK_USE_PORTAL",
        "GDK_BACKEND",
        "GSETTINGS_BACKEND",
        "XDG_CURRENT_DESKTOP",
        "XDG_SESSION_TYPE",
        "XDG_SESSION_DESKTOP",
        "DESKTOP_SESSION",
        "SESSION_MANAGER",
        "HOME=" + (root_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
        "XDG_STATE_HOME=" + (root_ / "state").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + address_,
        "NO_AT_BRIDGE=1"};
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }
  const std::filesystem::path& root() const { return root_; }
  const std::string& bus_address() const { return address_; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<Child> bus_;
  std::string address_;
};

}  // namespace lirra::testing
