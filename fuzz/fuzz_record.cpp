// The saved-session reader: whatever it accepts writes back to a text that reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = lirra::parse_record(text);
  if (!record) return 0;
  const std::string written = lirra::serialize_record(*record);
  auto again = lirra::parse_record(written);
  if (!again || !(*again == *record) || lirra::serialize_record(*again) != written) std::abort();
  return 0;
}
