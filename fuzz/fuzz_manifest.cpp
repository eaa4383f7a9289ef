// The release manifest: never a crash; an accepted one has a version that reads as a semantic one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto release = lirra::updater::parse_manifest(text, "linux-x86_64");
  if (!release) return 0;
  if (!lirra::updater::parse_semver(release->version)) std::abort();
  if (release->pub_date && !lirra::updater::is_rfc3339(*release->pub_date)) std::abort();
  return 0;
}
