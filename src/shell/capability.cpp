/*
 * Decides which plugin commands a window may call. A fixed catalogue lists each plugin's default
 * commands and its other commands. from_config turns permission strings into a set of granted
 * "plugin|command" keys plus the allowed window names, and fails on the first string it cannot
 * resolve. allows then requires both the window and the command key.
 */
#include "shell/capability.h"

#include <algorithm>

namespace lirra::shell {
namespace {

struct Plugin {
  std::string_view name;
  std::vector<std::string_view> defaults;
  std::vector<std::string_view> others;
};

// The default window set holds only read-only queries and the title bar's maximize toggle: no page
// may show, hide, move or resize a window or change its pass-through by default.
const std::vector<Plugin>& catalogue() {
  static const std::vector<Plugin> plugins = {
      {"app", {"version", "name", "identifier", "bundle_type"}, {}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
      {"image", {}, {}},
      {"menu", {}, {}},
      {"path", {}, {}},
      {"resources", {}, {}},
      {"tray", {}, {}},
      {"webview", {}, {}},
      {"window",
       {"inner_position", "outer_position", "inner_size", "outer_size", "scale_factor",
        "current_monitor", "primary_monitor", "cursor_position", "is_visible", "is_focused",
        "is_maximized", "is_minimized", "title", "theme", "internal_toggle_maximize"},
       {"show", "hide", "close", "set_position", "set_size", "set_focus", "minimize", "unminimize",
        "maximize", "unmaximize", "set_ignore_cursor_events", "start_dragging"}},
      {"process", {}, {"restart", "exit"}},
      {"updater", {}, {"check", "download", "install", "download_and_install"}},
  };
  return plugins;
}

const Plugin* find_plugin(std::string_view name) {
  for (const auto& p : catalogue())
    if (p.name == name) return &p;
  return nullptr;
}

bool contains(const std::vector<std::string_view>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Maps a command to its permission spelling, so set_size becomes set-size.
std::string hyphenated(std::string_view command) {
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// A granted command is stored as "plugin|command", the same form in which split_plugin_command
// separates the names.
std::string key(std::string_view plugin, std::string_view command) {
  return std::string(plugin) + "|" + std::string(command);
}

}  // namespace

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  // The parts are views into name, so "plugin:window|set_size" gives window and set_size only
  // while the caller's text lives.
  return PluginCommand{name.substr(0, bar), name.substr(bar + 1)};
}

// Checks the catalogue only, not any grant, so a known command can still be refused by allows.
bool known_plugin_command(std::string_view plugin, std::string_view command) {
  const Plugin* p = find_plugin(plugin);
  return p && (contains(p->defaults, command) || contains(p->others, command));
}

Result<Capability> Capability::from_config(const CapabilityConfig& config) {
  Capability c;
  c.windows_.insert(config.windows.begin(), config.windows.end());
  for (const auto& permission : config.permissions) {
    const auto colon = permission.find(':');
    const Plugin* p = colon == std::string::npos
                          ? nullptr
                          : find_plugin(std::string_view(permission).substr(0, colon));
    const std::string_view what = colon == std::string::npos
                                      ? std::string_view{}
                                      : std::string_view(permission).substr(colon + 1);
    bool known = false;
    // "window:default" grants only the defaults list, never the others.
    if (p && what == "default") {
      for (auto cmd : p->defaults) c.granted_.insert(key(p->name, cmd));
      known = true;
    } else if (p && what.starts_with("allow-")) {
      for (const auto& list : {p->defaults, p->others})
        for (auto cmd : list)
          if (what.substr(6) == hyphenated(cmd)) {
            c.granted_.insert(key(p->name, cmd));
            known = true;
          }
    }
    // A name without a colon, an unknown plugin or an allow- name matching no command rejects the
    // whole config.
    if (!known) return err("unknown permission `" + permission + "`");
  }
  return c;
}

bool Capability::allows(std::string_view window, std::string_view plugin,
                        std::string_view command) const {
  // Both conditions must hold: a granted command is still refused in a window the config does not
  // list.
  return windows_.contains(window) && granted_.contains(key(plugin, command));
}

}  // namespace lirra::shell
