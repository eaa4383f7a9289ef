#include "desktop/support/session.h"

#include <stdexcept>

namespace lirra::testing {

DesktopSession::DesktopSession() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lirra-desktop-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* dir : {"run", "home", "data", "config", "cache"})
    std::filesystem::create_directories(root_ / dir);
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  bus_ = std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env());
  auto address = bus_->read_line(kHangLimit);
  if (!address || address->empty()) throw std::runtime_error("the session bus did not start");
  bus_address_ = *address;
}

DesktopSession::~DesktopSession() {
  bus_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::vector<std::string> DesktopSession::env() const {
  std::vector<std::string> out = {
      "XDG_RUNTIME_DIR=" + runtime_dir().string(),
      "HOME=" + (root_ / "home").string(),
      "XDG_DATA_HOME=" + (root_ / "data").string(),
      "XDG_CONFIG_HOME=" + (root_ / "config").string(),
      "XDG_CACHE_HOME=" + (root_ / "cache").string(),
      "NO_AT_BRIDGE=1",
      "GSETTINGS_BACKEND=memory",
      "WAYLAND_DISPLAY",
      "DISPLAY",
      "XAUTHORITY",
      "GDK_BACKEND",
      "XDG_SESSION_TYPE",
      "XDG_CURRENT_DESKTOP",
  };
  if (!bus_address_.empty()) out.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
  return out;
}

}  // namespace lirra::testing
