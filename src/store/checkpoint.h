// The live checkpoint of a running session: what rebuilds its record after a crash, in a compact
// binary form beside the record's JSON. Two parts:
// - the journal, append-only: one block per checkpoint with the frames and final words that are
//   new since the last block, and the session clock after them. Each block carries its length, its
//   sequence number and a CRC-32 of its content, so a block cut short or damaged is known as such;
// - the head, a small fixed record replaced whole at every checkpoint: the session's facts, how
//   much of the journal and of the recording it commits, and the clock.
// Encoding and reading are plain functions; the reader never fails: of a truncated or garbled
// checkpoint it keeps every whole block up to the first bad one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

namespace lirra {

// One analysis frame as the record's timeline and summary need it.
struct CheckpointFrame {
  std::optional<float> pitch;
  double t = 0;
  float db = 0;
  bool speech = false;
  bool operator==(const CheckpointFrame&) const = default;
};

struct CheckpointHead {
  std::uint64_t started_at = 0;
  bool transcribed = false;
  bool has_recording = false;
  std::uint64_t blocks = 0;             // whole blocks of the journal committed
  std::uint64_t journal_bytes = 0;      // their length
  std::uint64_t recording_samples = 0;  // samples in the recording, whole chunks, header true
  double elapsed = 0;
  double talk_secs = 0;
  bool operator==(const CheckpointHead&) const = default;
};

inline constexpr std::size_t kCheckpointHeadBytes = 68;

std::string encode_checkpoint_head(const CheckpointHead& head);
// None unless the bytes are one whole head with its check intact.
std::optional<CheckpointHead> decode_checkpoint_head(std::string_view bytes);

// Appends block number `sequence` (0 for the first) to out.
void encode_checkpoint_block(std::string& out, std::uint64_t sequence, bool transcribed,
                             double elapsed, double talk_secs,
                             std::span<const CheckpointFrame> frames, std::span<const Word> words);

// What a reader makes of the two parts.
struct Checkpoint {
  std::optional<CheckpointHead> head;  // when the head was whole
  bool transcribed = false;
  double elapsed = 0;
  double talk_secs = 0;
  std::vector<CheckpointFrame> frames;
  std::vector<Word> words;
  std::uint64_t blocks = 0;         // whole blocks read
  std::uint64_t journal_bytes = 0;  // their length
  bool damaged = false;             // something after them was left out
};

// The facts come from the head when it is whole, else from the blocks; the clock from the last
// whole block, else from the head.
Checkpoint read_checkpoint(std::optional<std::string_view> head, std::string_view journal);

}  // namespace lirra
