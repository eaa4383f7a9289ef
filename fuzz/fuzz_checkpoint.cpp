// The checkpoint's reader, on what a crash, a full disk or a damaged file may leave: the first 68
// bytes stand for the head, the rest for the journal. It never fails, never reads past the input,
// and what it keeps is exactly what the journal's prefix of whole blocks holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/checkpoint.h"

namespace {

// The kept frames and words as bytes: equal bytes, equal content (NaN levels included).
std::string content(const lirra::Checkpoint& c) {
  std::string out;
  lirra::encode_checkpoint_block(out, 0, c.transcribed, c.elapsed, c.talk_secs, c.frames, c.words);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = std::min(size, lirra::kCheckpointHeadBytes);
  const std::string_view head = input.substr(0, split);
  const std::string_view journal = input.substr(split);
  const lirra::Checkpoint c = lirra::read_checkpoint(head, journal);
  if (c.journal_bytes > journal.size() || c.damaged != (c.journal_bytes < journal.size()))
    std::abort();
  const lirra::Checkpoint whole = lirra::read_checkpoint(head, journal.substr(0, c.journal_bytes));
  if (whole.damaged || whole.blocks != c.blocks || content(whole) != content(c)) std::abort();
  if (c.head) {
    const auto again = lirra::decode_checkpoint_head(lirra::encode_checkpoint_head(*c.head));
    if (!again || lirra::encode_checkpoint_head(*again) != lirra::encode_checkpoint_head(*c.head))
      std::abort();
  }
  return 0;
}
