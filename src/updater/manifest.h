// The release manifest the update endpoint serves, and the name of this platform in it.
//
// The manifest is one JSON object:
//   {
//     "version": "0.2.0",                      semantic version of the release (required)
//     "notes": "What changed",                 release notes; absent or null for none
//     "pub_date": "2025-03-01T12:00:00Z",      RFC 3339 date-time; absent or null for none
//     "platforms": {                           installers by platform name (required)
//       "linux-x86_64": {
//         "url": "https://host/lirra-0.2.0-x86_64.run",   HTTPS address of the installer
//         "signature": "dW50cnVzdGVk..."       the installer's .minisig file, Base64-encoded;
//       }                                       absent or null when unsigned (never installed)
//     }
//   }
// Platform names are "<os>-<arch>", arch as uname -m gives it. Other members and other
// platforms' entries are skipped; only this platform's entry is checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"
#include "updater/semver.h"

namespace lirra::updater {

struct Installer {
  std::string url;
  std::optional<std::string> signature;
};

struct Release {
  std::string version;
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<Installer> installer;  // this platform's entry
};

// The platform name this build looks up, such as "linux-x86_64".
std::string_view this_platform();

// Errors are "malformed release manifest: {what} at line L column C".
Result<Release> parse_manifest(std::string_view text, std::string_view platform = this_platform());

// "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)", T and Z in either case.
bool is_rfc3339(std::string_view text);

}  // namespace lirra::updater
