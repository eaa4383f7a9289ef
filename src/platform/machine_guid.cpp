/*
 * Returns the whole text of the first machine-id file that opens and reads without a hard stream
 * error, untrimmed.
 */
#include "platform/machine_guid.h"

#include <fstream>
#include <iterator>

namespace lirra::platform {

std::optional<std::string> machine_guid_text() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.bad()) return text;
  }
  return std::nullopt;
}

}  // namespace lirra::platform
