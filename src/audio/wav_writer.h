// WavWriter: the session recording, 16 kHz mono signed 16-bit WAV, written through an 8192-byte
// buffer. Created with the 44-byte header (sizes 0) in the buffer; each appended 100 ms chunk is
// counted when all of it was accepted; dropping the writer flushes it, fills in the sizes and
// flushes the file to the disk.
//
// The recording never lies: on a failed write it is cut back to the whole chunks that reached the
// file, its header set to them, and it stops (later chunks are dropped), so what is kept is an
// exact prefix of the session; the failure handler then gets the system's text. A recording that
// kept nothing is removed. RecordingSync lets the session's checkpoint make the header true to the
// samples on disk while the processing thread goes on appending.
//
// mend_wav makes a recording left by a crash whole: header true, whole chunks only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// The canonical 44-byte header of a recording of that many samples.
std::string wav_header(std::uint32_t samples);

namespace detail {
struct WavState;
}

// Told once, from the thread that met the failure: the system's text and the samples kept.
using RecordingFailureHandler = std::function<void(const std::string& text, std::uint32_t kept)>;

class RecordingSync {
 public:
  // Writes out the buffer, sets the header to the samples in the file and flushes it to the disk;
  // answers those samples (whole chunks, header true). After a failure or the end, the samples
  // kept, without touching the file.
  std::uint32_t sync() const;

 private:
  friend class WavWriter;
  explicit RecordingSync(std::shared_ptr<detail::WavState> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::WavState> st_;
};

class WavWriter {
 public:
  // Creates the file, which must not exist yet (an existing file or a link in its place fails with
  // the text of EEXIST), readable by the user alone; nothing reaches it before the buffer first
  // fills.
  static Result<WavWriter> create(const std::filesystem::path& path);

  WavWriter(WavWriter&& o) noexcept = default;
  WavWriter& operator=(WavWriter&& o) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  void append(const AudioChunk& chunk);

  // Samples of the chunks appended in full (after a failure: those kept).
  std::uint32_t sample_count() const;

  // Set before the writer is handed on.
  void on_failure(RecordingFailureHandler handler);
  RecordingSync sync_handle() const { return RecordingSync(st_); }

 private:
  explicit WavWriter(std::shared_ptr<detail::WavState> st) : st_(std::move(st)) {}
  void finalize_wav();

  std::shared_ptr<detail::WavState> st_;
};

// The samples of the whole chunks in a recording file of that size: what mend_wav keeps of it.
std::uint32_t whole_chunk_samples_of_file(std::uint64_t file_bytes);

// A recording left by a crash, made whole in place: cut to the whole chunks after its header, the
// header written for them, flushed to the disk; its modification time stays as it was. Answers
// the samples kept; a file with no whole chunk is removed (0). The system's text when it cannot be
// read or mended (a link is not followed).
Result<std::uint32_t> mend_wav(const std::filesystem::path& path);

}  // namespace lirra
