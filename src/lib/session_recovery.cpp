#include "lib/session_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "audio/processing.h"
#include "audio/wav_writer.h"
#include "lib/session_record.h"
#include "live/audio_chunk.h"
#include "runtime/panic.h"
#include "store/checkpoint_files.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

constexpr double kSampleRate = kChunkSamples * 10;

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Record record_from_checkpoint(std::string_view id, const Checkpoint& cp,
                              std::uint32_t recording_samples, bool has_audio) {
  LiveState live;
  if (cp.head) {
    live.started_at = cp.head->started_at;
  } else {
    std::from_chars(id.data(), id.data() + id.size(), live.started_at);
  }
  live.transcribing = cp.transcribed;
  live.frames.reserve(cp.frames.size());
  for (const CheckpointFrame& f : cp.frames) live.frames.push_back({f.pitch, f.t, f.db, f.speech});
  live.words = cp.words;
  // Audio analysed after the last checkpoint may be in the recording: the clock covers its whole
  // frames (the recording runs less than a frame ahead of the analysis).
  const double heard = static_cast<double>(recording_samples / kFrameSamples * kFrameSamples);
  live.elapsed = std::max(cp.elapsed, heard / kSampleRate);
  live.talk_secs = cp.talk_secs;
  Record r = build_record(live, has_audio);
  r.id = std::string(id);
  return r;
}

Result<bool> recover_session(std::string_view id) {
  if (!is_valid_session_id(id)) return err("Invalid session id.");
  auto folder = sessions_dir();
  if (!folder) return std::move(folder).take_error();
  const fs::path& dir = *folder;
  auto leftover = open_leftover(dir, id);
  if (!leftover) return false;
  const fs::path record_file = dir / (std::string(id) + ".json");
  // A temporary of the record's save, cut short by the crash (or anything else in its place).
  ::unlink((record_file.string() + ".tmp").c_str());
  // Saved before the crash, and only the leftover's removal was missed.
  if (!is_file(record_file) || !load_record(id)) {
    const fs::path wav = dir / (std::string(id) + ".wav");
    std::uint32_t samples = 0;
    if (is_file(wav)) {
      // A recording that cannot be mended now is kept as it is, and played as far as it goes.
      if (auto mended = mend_wav(wav)) samples = *mended;
    }
    const Record record = record_from_checkpoint(id, leftover->checkpoint, samples, is_file(wav));
    if (auto saved = save_record(record); !saved) return std::move(saved).take_error();
  }
  remove_leftover(dir, id);
  return true;
}

std::size_t recover_sessions() {
  auto dir = sessions_dir();
  if (!dir) return 0;
  std::size_t recovered = 0;
  for (const std::string& id : leftover_checkpoints(*dir)) {
    // A fault in one leftover leaves the others, and the start, to go on.
    run_guarded([&] {
      if (auto done = recover_session(id); done && *done) ++recovered;
    });
  }
  return recovered;
}

}  // namespace lirra
