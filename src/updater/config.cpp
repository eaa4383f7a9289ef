/*
 * Parses the updater's JSON configuration into UpdaterConfig and maps the install mode to the
 * installer's argument. read_config requires endpoints and pubkey, leaves install_mode at the
 * struct's default when it is absent, and skips unknown members. parse_updater_config prefixes any
 * error and takes current_version from its caller.
 */
#include "updater/config.h"

#include "json/reader.h"

namespace lirra::updater {
namespace {

using json::Fields;
using json::Reader;

bool read_mode(Reader& r, InstallMode& out) {
  std::string mode;
  if (!r.read_string(mode)) return false;
  if (mode == "passive")
    out = InstallMode::Passive;
  else if (mode == "basicUi")
    out = InstallMode::BasicUi;
  else if (mode == "quiet")
    out = InstallMode::Quiet;
  else
    return r.invalid_value("string \"" + mode + "\"", "one of `passive`, `basicUi`, `quiet`");
  return true;
}

bool read_config(Reader& r, UpdaterConfig& out) {
  Fields f{"endpoints", "pubkey", "install_mode"};
  return r.read_struct(
      "struct UpdaterConfig",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) &&
                   r.read_array([&] { return r.read_string(out.endpoints.emplace_back()); });
          case 1:
            return f.take(r, i) && r.read_string(out.pubkey);
          case 2:
            return f.take(r, i) && read_mode(r, out.install_mode);
          default:
            return r.skip_member();
        }
      },
      [&] {
        // Indices 0 and 1 of f, endpoints and pubkey, must have been seen.
        return f.require(r, {0, 1});
      });
}

}  // namespace

Result<UpdaterConfig> parse_updater_config(std::string_view text, std::string current_version) {
  auto config = json::parse_with<UpdaterConfig>(text, read_config);
  if (!config) return err("invalid updater configuration: " + config.error());
  config->current_version = std::move(current_version);
  return config;
}

// Passive breaks out to the final return, which also catches any value outside the three
// enumerators.
std::string install_argument(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "--basic-ui";
    case InstallMode::Quiet:
      return "--quiet";
    case InstallMode::Passive:
      break;
  }
  return "--passive";
}

}  // namespace lirra::updater
