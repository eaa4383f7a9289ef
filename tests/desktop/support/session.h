// A desktop session of a test's own: a private runtime folder (0700) and home under a temporary
// root, and a session bus (dbus-daemon) started here and ended with the session.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/support/child.h"

namespace lirra::testing {

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path runtime_dir() const { return root_ / "run"; }
  // XDG_RUNTIME_DIR, HOME, the XDG folders and the bus address, with the desktop's own variables
  // of the surrounding session unset.
  std::vector<std::string> env() const;

 private:
  std::filesystem::path root_;
  std::unique_ptr<Child> bus_;
  std::string bus_address_;
};

}  // namespace lirra::testing
