#include "platform/data_folder.h"

#include <cstdlib>

namespace lirra::platform {

std::optional<std::filesystem::path> user_data_folder() {
  // Relative values are ignored, as the XDG base-directory rules require.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "share";
  return std::nullopt;
}

}  // namespace lirra::platform
