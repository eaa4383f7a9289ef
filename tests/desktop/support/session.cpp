/*
 * Creates the session's data folder at construction and points XDG_DATA_HOME of the isolated
 * environment at it.
 */
#include "desktop/support/session.h"

namespace lirra::testing {

DesktopSession::DesktopSession() {
  std::filesystem::create_directory(root() / "data");
}

std::vector<std::string> DesktopSession::env() const {
  return isolated_.env({"XDG_DATA_HOME=" + (root() / "data").string(), "GSETTINGS_BACKEND=memory",
                        "DISPLAY", "XAUTHORITY"});
}

}  // namespace lirra::testing
