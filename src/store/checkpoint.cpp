/*
 * Encodes and reads a session checkpoint in two parts: a fixed-size head that ends in a CRC-32
 * over everything before it, and a journal of blocks. Each block is "LRJB", the payload length,
 * the payload's CRC-32 and then the payload. Every number is little-endian whatever the host.
 * read_checkpoint walks the journal from the front and keeps each block up to the first whose
 * header, check, content or sequence number is wrong, so a torn or stale tail is dropped. The head
 * supplies the totals first, and the last good block's times replace them.
 */
#include "store/checkpoint.h"

#include <algorithm>
#include <bit>
#include <boost/crc.hpp>
#include <cstring>

namespace lirra {
namespace {

constexpr std::string_view kHeadMagic = "LIRRALV1";
constexpr std::string_view kBlockMagic = "LRJB";
// Four magic bytes, then a u32 length and a u32 CRC, the same order encode_checkpoint_block writes
// them in.
constexpr std::size_t kBlockHeader = 12;  // magic, payload length, CRC-32 of the payload
// One encoded frame: t as f64 (8 bytes), db and pitch as f32 (4 each), and one flags byte.
constexpr std::size_t kFrameBytes = 17;
// Flag bits of a frame: whether it is speech, and whether its stored pitch is meaningful.
constexpr std::uint8_t kSpeech = 1;
constexpr std::uint8_t kVoiced = 2;

std::uint32_t crc32(std::string_view bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

// Little-endian fields, whatever the machine.
void put_uint(std::string& out, std::uint64_t v, int bytes) {
  // Lowest byte first: 0x0102 written with 2 bytes gives 0x02 then 0x01.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u8(std::string& out, std::uint8_t v) {
  put_uint(out, v, 1);
}
void put_u32(std::string& out, std::uint32_t v) {
  put_uint(out, v, 4);
}
void put_u64(std::string& out, std::uint64_t v) {
  put_uint(out, v, 8);
}
void put_f32(std::string& out, float v) {
  put_u32(out, std::bit_cast<std::uint32_t>(v));
}
void put_f64(std::string& out, double v) {
  put_u64(out, std::bit_cast<std::uint64_t>(v));
}
void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads fields off the front of a span; once a read runs past the end every later one fails too.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  bool ok() const { return ok_; }
  bool empty() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }

  // On a failed read this returns 0, so callers check ok() once after a run of reads rather than
  // after each one.
  std::uint64_t uint(int bytes) {
    if (!take(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= std::uint64_t{static_cast<std::uint8_t>(taken_[static_cast<std::size_t>(i)])} << (8 * i);
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(uint(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
  std::uint64_t u64() { return uint(8); }
  float f32() { return std::bit_cast<float>(u32()); }
  double f64() { return std::bit_cast<double>(u64()); }
  std::string_view bytes(std::size_t n) { return take(n) ? taken_ : std::string_view(); }
  // A length beyond what is left fails the cursor and yields an empty string.
  std::string text() {
    const std::uint32_t n = u32();
    return std::string(bytes(n));
  }

 private:
  // Once failed, even a zero-length take fails, which is what keeps every later read failing.
  bool take(std::size_t n) {
    if (!ok_ || n > rest_.size()) {
      ok_ = false;
      return false;
    }
    taken_ = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }

  std::string_view rest_;
  std::string_view taken_;
  bool ok_ = true;
};

// The per-block fields other than frames and words; read_checkpoint keeps only the last accepted
// block's.
struct Block {
  std::uint64_t sequence = 0;
  bool transcribed = false;
  double elapsed = 0;
  double talk_secs = 0;
};

// One block's content into out (frames and words appended); false, with out as it was, when it
// does not decode exactly.
bool decode_block(std::string_view payload, Block& block, Checkpoint& out) {
  Cursor c(payload);
  block.sequence = c.u64();
  block.transcribed = c.u8() != 0;
  block.elapsed = c.f64();
  block.talk_secs = c.f64();
  const std::uint32_t frames = c.u32();
  const std::uint32_t words = c.u32();
  // Counts that the payload cannot hold are refused before any frame is read. The vectors grow
  // geometrically: reserving each block's exact size would copy all the frames before it again,
  // block after block.
  if (!c.ok() || frames > c.left() / kFrameBytes) return false;
  const std::size_t frames_before = out.frames.size();
  const std::size_t words_before = out.words.size();
  for (std::uint32_t i = 0; i < frames; ++i) {
    CheckpointFrame f;
    f.t = c.f64();
    f.db = c.f32();
    const float pitch = c.f32();
    const std::uint8_t flags = c.u8();
    f.speech = (flags & kSpeech) != 0;
    // An unvoiced frame leaves pitch empty, matching the encoder, which writes 0 for it.
    if (flags & kVoiced) f.pitch = pitch;
    out.frames.push_back(f);
  }
  for (std::uint32_t i = 0; i < words && c.ok(); ++i) {
    Word w;
    w.word = c.text();
    w.text = c.text();
    w.start = c.f64();
    w.end = c.f64();
    w.filler = c.u8() != 0;
    out.words.push_back(std::move(w));
  }
  // Trailing bytes after the last word reject the block just as a short payload does.
  if (c.ok() && c.empty()) return true;
  out.frames.resize(frames_before);
  out.words.resize(words_before);
  return false;
}

}  // namespace

// Lays out the magic (8), started_at (8), two flag bytes, six zero bytes of padding, three u64
// fields, two f64 fields and the CRC: 68 bytes in all, which the decoder requires to equal
// kCheckpointHeadBytes.
std::string encode_checkpoint_head(const CheckpointHead& h) {
  std::string out(kHeadMagic);
  put_u64(out, h.started_at);
  put_u8(out, h.transcribed ? 1 : 0);
  put_u8(out, h.has_recording ? 1 : 0);
  put_uint(out, 0, 6);
  put_u64(out, h.blocks);
  put_u64(out, h.journal_bytes);
  put_u64(out, h.recording_samples);
  put_f64(out, h.elapsed);
  put_f64(out, h.talk_secs);
  // The CRC covers everything written so far, the magic included.
  put_u32(out, crc32(out));
  return out;
}

std::optional<CheckpointHead> decode_checkpoint_head(std::string_view bytes) {
  // Size and magic are checked first, then the CRC over all but the last four bytes; only then are
  // the fields read.
  if (bytes.size() != kCheckpointHeadBytes || !bytes.starts_with(kHeadMagic)) return std::nullopt;
  Cursor c(bytes.substr(kCheckpointHeadBytes - 4));
  if (c.u32() != crc32(bytes.substr(0, kCheckpointHeadBytes - 4))) return std::nullopt;
  Cursor f(bytes.substr(kHeadMagic.size()));
  CheckpointHead h;
  h.started_at = f.u64();
  h.transcribed = f.u8() != 0;
  h.has_recording = f.u8() != 0;
  // The padding is skipped without checking that it is zero.
  f.uint(6);
  h.blocks = f.u64();
  h.journal_bytes = f.u64();
  h.recording_samples = f.u64();
  h.elapsed = f.f64();
  h.talk_secs = f.f64();
  return h;
}

// Appends to out, so several blocks can be built one after another in one buffer; the length and
// CRC are filled in only once the payload exists.
void encode_checkpoint_block(std::string& out, std::uint64_t sequence, bool transcribed,
                             double elapsed, double talk_secs,
                             std::span<const CheckpointFrame> frames, std::span<const Word> words) {
  const std::size_t start = out.size();
  out.append(kBlockMagic);
  put_u32(out, 0);  // the payload's length and check, filled in below
  put_u32(out, 0);
  put_u64(out, sequence);
  put_u8(out, transcribed ? 1 : 0);
  put_f64(out, elapsed);
  put_f64(out, talk_secs);
  put_u32(out, static_cast<std::uint32_t>(frames.size()));
  put_u32(out, static_cast<std::uint32_t>(words.size()));
  // Only the fixed-size frames are reserved for; words vary in length.
  out.reserve(out.size() + frames.size() * kFrameBytes);
  for (const CheckpointFrame& f : frames) {
    put_f64(out, f.t);
    put_f32(out, f.db);
    put_f32(out, f.pitch.value_or(0.0f));
    put_u8(out, static_cast<std::uint8_t>((f.speech ? kSpeech : 0) | (f.pitch ? kVoiced : 0)));
  }
  for (const Word& w : words) {
    put_text(out, w.word);
    put_text(out, w.text);
    put_f64(out, w.start);
    put_f64(out, w.end);
    put_u8(out, w.filler ? 1 : 0);
  }
  const std::string_view payload = std::string_view(out).substr(start + kBlockHeader);
  std::string fields;
  put_u32(fields, static_cast<std::uint32_t>(payload.size()));
  put_u32(fields, crc32(payload));
  // Overwrites the eight zero bytes right after this block's magic.
  out.replace(start + kBlockMagic.size(), fields.size(), fields);
}

// A head that fails to decode leaves out.head empty, and the journal is still read.
Checkpoint read_checkpoint(std::optional<std::string_view> head, std::string_view journal) {
  Checkpoint out;
  if (head) out.head = decode_checkpoint_head(*head);
  std::optional<Block> last;
  Cursor c(journal);
  while (!c.empty()) {
    // c and journal_bytes advance together, so c.left() equals journal.size() minus journal_bytes.
    // The view is at most 12 bytes, so a short tail fails header.ok().
    Cursor header(journal.substr(out.journal_bytes, std::min(kBlockHeader, c.left())));
    const bool magic = header.bytes(kBlockMagic.size()) == kBlockMagic;
    const std::uint32_t length = header.u32();
    const std::uint32_t check = header.u32();
    // Short-circuiting matters: c.left() - kBlockHeader is reached only once the header read
    // succeeded, which guarantees at least 12 bytes, so it cannot wrap below zero.
    if (!header.ok() || !magic || length > c.left() - kBlockHeader) break;
    const std::string_view payload = journal.substr(out.journal_bytes + kBlockHeader, length);
    Block block;
    const std::size_t frames_before = out.frames.size();
    const std::size_t words_before = out.words.size();
    // decode_block restores out on failure, so breaking here leaves only whole blocks behind.
    if (crc32(payload) != check || !decode_block(payload, block, out)) break;
    // Sequence numbers must run 0, 1, 2… in journal order: after blocks 0 and 1, a block numbered
    // 3 ends the read.
    if (block.sequence != out.blocks) {
      // A whole block out of its place is a leftover of an earlier write: not this checkpoint's.
      out.frames.resize(frames_before);
      out.words.resize(words_before);
      break;
    }
    last = block;
    out.blocks += 1;
    out.journal_bytes += kBlockHeader + length;
    c.bytes(kBlockHeader + length);
  }
  // Any byte left past the last good block, including a whole stale block, marks the journal
  // damaged.
  out.damaged = out.journal_bytes < journal.size();
  if (out.head) {
    out.transcribed = out.head->transcribed;
    out.elapsed = out.head->elapsed;
    out.talk_secs = out.head->talk_secs;
  }
  // The last block's times replace the head's, but the head's transcribed flag wins whenever the
  // head decoded.
  if (last) {
    if (!out.head) out.transcribed = last->transcribed;
    out.elapsed = last->elapsed;
    out.talk_secs = last->talk_secs;
  }
  return out;
}

}  // namespace lirra
