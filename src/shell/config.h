// The application configuration the shell is built from: identity, windows in creation order, the
// pages' content-security policy, the capability, updater settings and icons. Read from the JSON
// text of config/app.json (checked at build time by the asset generator, parsed again at start-up).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/result.h"

namespace lirra::shell {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded assets, relative to the asset root
  std::string title;
  std::uint32_t width = 0;  // inner size, logical pixels
  std::uint32_t height = 0;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> min_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool visible = false;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  std::optional<std::array<std::uint8_t, 4>> background_color;  // RGBA
  bool create = true;
};

struct CapabilityConfig {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string window_icon;  // path of the raw 32 x 32 RGBA icon, relative to the config folder
  std::vector<WindowConfig> windows;
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;  // directives in order
  CapabilityConfig capability;
  UpdaterConfig updater;
  std::vector<std::string> bundle_icons;
  std::string frontend_dist;
};

// Strict: every member present, no unknown or repeated member, permissions known to the shell.
Result<AppConfig> parse_config(std::string_view text);

// "name source source; name source ..." in the configured order; script_hash (a hash-source such as
// 'sha256-...') is appended to script-src when given.
std::string csp_header(const AppConfig& config, std::string_view script_hash = {});

}  // namespace lirra::shell
