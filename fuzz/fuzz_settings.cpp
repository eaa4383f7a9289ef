// The settings reader: accepted settings write back, in both forms, to texts that read back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = lirra::parse_settings(text);
  if (!settings) return 0;
  for (const std::string& written :
       {lirra::settings_json_compact(*settings), lirra::settings_file_text(*settings)}) {
    auto again = lirra::parse_settings(written);
    if (!again || !(*again == *settings)) std::abort();
  }
  return 0;
}
