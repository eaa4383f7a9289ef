// Which shell plug-in commands a page may call. The shell's plug-ins and their commands form a
// fixed catalogue; a permission is "<plugin>:default" (the plug-in's default set) or
// "<plugin>:allow-<command>" (underscores written as hyphens). The program's own commands are not
// plug-in commands and are open to every page.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "shell/config.h"

namespace lirra::shell {

// A command name "plugin:<plugin>|<command>" split in two; none for any other name.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// Whether the catalogue knows the command (a plug-in may still leave it unimplemented).
bool known_plugin_command(std::string_view plugin, std::string_view command);

class Capability {
 public:
  // Fails on a permission the catalogue does not know.
  static Result<Capability> from_config(const CapabilityConfig& config);

  bool allows(std::string_view window, std::string_view plugin, std::string_view command) const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> granted_;  // "plugin|command"
};

}  // namespace lirra::shell
