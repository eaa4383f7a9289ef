// The saved-session reader: whatever it accepts writes a text that reads back equal and writes
// the same text again. A 32-bit figure beyond the 32-bit range reads as an infinity, which is
// written as null; only records whose figures are all finite must come back equal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/record.h"

namespace {

bool all_finite(const lirra::Record& r) {
  auto finite = [](const std::optional<float>& v) { return !v || std::isfinite(*v); };
  if (!finite(r.summary.pitch_spread)) return false;
  for (const auto& p : r.timeline)
    if (!std::isfinite(p.db) || !finite(p.pitch)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = lirra::parse_record(text);
  if (!record) return 0;
  const std::string written = lirra::serialize_record(*record);
  auto again = lirra::parse_record(written);
  if (!all_finite(*record)) return 0;  // null where a figure was: the reader may refuse it
  if (!again || !(*again == *record) || lirra::serialize_record(*again) != written) std::abort();
  return 0;
}
