// The updater's build-time settings: the release manifest's addresses, the minisign public key
// that signs the installers, the install mode, and the running version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace lirra::updater {

enum class InstallMode { Passive, BasicUi, Quiet };

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // tried in order until one answers a manifest
  std::string pubkey;                  // Base64 of a minisign public-key file
  InstallMode install_mode = InstallMode::Passive;
  std::string current_version;
};

// The config file's form: {"endpoints": [...], "pubkey": "...", "install_mode": "passive"}
// ("passive", "basicUi" or "quiet"). current_version comes from the caller.
Result<UpdaterConfig> parse_updater_config(std::string_view text, std::string current_version);

// The product's settings, read from the config folder by the build.
Result<UpdaterConfig> product_updater_config();

// The installer's argument for the mode: "--passive", "--basic-ui" or "--quiet".
std::string install_argument(InstallMode mode);

}  // namespace lirra::updater
