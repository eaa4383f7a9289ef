// The history index's reader: every index it accepts writes back to the same bytes. The input is
// an index without its closing checksum, which is added here so that inputs get past it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lib/list_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kFolder = "/s";
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::uint64_t sum = lirra::index_checksum(bytes);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
  const auto entries = lirra::decode_index(bytes, kFolder);
  if (entries && lirra::encode_index(kFolder, *entries) != bytes) std::abort();
  return 0;
}
