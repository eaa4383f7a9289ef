// Semantic versions (2.0.0): strict parsing and precedence. Build metadata is accepted and takes no
// part in precedence; pre-release identifiers compare numerically when numeric, in ASCII order
// otherwise, numeric below alphanumeric, and a version with a pre-release ranks below its release.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace lirra::updater {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
};

Result<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace lirra::updater
