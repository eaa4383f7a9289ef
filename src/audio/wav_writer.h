// WavWriter: the session recording, 16 kHz mono signed 16-bit WAV, written through an 8192-byte
// buffer. Created with the 44-byte header (sizes 0) in the buffer; each appended 100 ms chunk is
// counted when all of it was accepted; dropping the writer flushes it and fills in the sizes.
// No error after creation is reported: a failed write loses that chunk, a failed finish leaves
// the sizes at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "live/audio_chunk.h"
#include "runtime/result.h"

namespace lirra {

inline constexpr std::size_t kWavBufferBytes = 8192;
inline constexpr std::size_t kWavHeaderBytes = 44;

// Header sizes for a sample count, in unsigned 32-bit arithmetic: they wrap past 2^32 bytes.
struct WavSizes {
  std::uint32_t riff;  // 2 * samples + 36
  std::uint32_t data;  // 2 * samples
};
constexpr WavSizes wav_sizes(std::uint32_t samples) {
  return {samples * 2u + 36u, samples * 2u};
}

class WavWriter {
 public:
  // Creates (or empties) the file, a new one readable by the user alone; nothing reaches it
  // before the buffer first fills.
  static Result<WavWriter> create(const std::filesystem::path& path);

  WavWriter(WavWriter&& o) noexcept;
  WavWriter& operator=(WavWriter&& o) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() { finalize_wav(); }

  void append(const AudioChunk& chunk);

  // Samples of the chunks appended in full.
  std::uint32_t sample_count() const { return samples_; }

 private:
  explicit WavWriter(int fd);
  bool put(std::uint8_t lo, std::uint8_t hi);
  bool flush_buffer();
  bool write_at(off_t offset, std::uint32_t value);
  void finalize_wav();

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::uint32_t samples_ = 0;
};

}  // namespace lirra
