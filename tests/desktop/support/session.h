// A desktop session of a test's own: the isolated environment of tests/support/isolated_env.h with
// a session bus of its own (compositors need one), plus a data folder, and none of the surrounding
// session's displays.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/isolated_env.h"

namespace lirra::testing {

class DesktopSession {
 public:
  DesktopSession();

  const std::filesystem::path& root() const { return isolated_.root(); }
  std::filesystem::path runtime_dir() const { return root() / "run"; }
  // XDG_RUNTIME_DIR, HOME, the XDG folders and the bus address, with the desktop's own variables
  // of the surrounding session unset.
  std::vector<std::string> env() const;

 private:
  IsolatedEnv isolated_{SessionBus::private_bus};
};

}  // namespace lirra::testing
