#include "lib/session_recovery.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "audio/processing.h"
#include "audio/wav_writer.h"
#include "lib/session_record.h"
#include "live/audio_chunk.h"
#include "runtime/os_error.h"
#include "runtime/panic.h"
#include "store/checkpoint_files.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/session_ids.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

constexpr double kSampleRate = kChunkSamples * 10;

// The size of a regular file (not a link); none for anything else.
std::optional<std::uint64_t> regular_file_size(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t parse_id(std::string_view id) {
  std::uint64_t v = 0;
  std::from_chars(id.data(), id.data() + id.size(), v);
  return v;
}

// Renames a file onto a name nothing has: never over another file.
bool move_new(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The leftover's record saved under id, with the recording at audio (when it is its own) mended
// to its whole chunks. A recording that cannot be mended now is kept as it is, and played as far
// as it goes.
Result<void> save_leftover(const std::string& id, const Checkpoint& cp, const fs::path& audio,
                           bool own_wav) {
  std::uint32_t samples = 0;
  if (own_wav) {
    if (auto mended = mend_wav(audio)) samples = *mended;
  }
  const bool has_audio = own_wav && regular_file_size(audio).has_value();
  return save_record(record_from_checkpoint(id, cp, samples, has_audio));
}

}  // namespace

Record record_from_checkpoint(std::string_view id, const Checkpoint& cp,
                              std::uint32_t recording_samples, bool has_audio) {
  LiveState live;
  if (cp.head) {
    live.started_at = cp.head->started_at;
  } else {
    // The identifier is the start, or a second or so after it when that second was taken.
    live.started_at = parse_id(id);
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
  return build_record(id, live, has_audio);
}

bool same_session(const Record& a, const Record& b) {
  return a.summary.started_at == b.summary.started_at &&
         a.summary.duration_secs == b.summary.duration_secs && a.words == b.words;
}

LeftoverFate leftover_fate(bool holds_session, const Record& rebuilt, const SavedRecord& saved) {
  if (saved.record && same_session(*saved.record, rebuilt)) return LeftoverFate::Remove;
  if (!holds_session) return LeftoverFate::Remove;
  return saved.present ? LeftoverFate::SaveBeside : LeftoverFate::SaveHere;
}

Result<bool> recover_session(std::string_view id_text) {
  if (!is_valid_session_id(id_text)) return err("Invalid session id.");
  auto folder = sessions_dir();
  if (!folder) return std::move(folder).take_error();
  const fs::path& dir = *folder;
  const std::string id(id_text);
  auto leftover = open_leftover(dir, id);
  if (!leftover) return false;
  const Checkpoint& cp = leftover->checkpoint;
  // A temporary of the record's save, cut short by the crash (or anything else in its place).
  ::unlink((dir / (id + ".json.tmp")).c_str());

  SavedRecord saved;
  struct stat st {};
  saved.present = ::lstat((dir / (id + ".json")).c_str(), &st) == 0;
  if (saved.present && S_ISREG(st.st_mode))
    if (auto r = load_record(id)) saved.record = std::move(*r);
  // The recording is the leftover's unless a record is saved under its name and the leftover does
  // not say it recorded (its start then found the recording there).
  const fs::path wav = dir / (id + ".wav");
  const auto wav_bytes = regular_file_size(wav);
  const bool own_wav = wav_bytes && (!saved.present || (cp.head && cp.head->has_recording));
  const std::uint32_t samples = own_wav ? whole_chunk_samples_of_file(*wav_bytes) : 0;
  const bool holds = cp.head || cp.blocks > 0 || samples > 0;

  const LeftoverFate fate =
      leftover_fate(holds, record_from_checkpoint(id, cp, samples, own_wav), saved);
  if (fate != LeftoverFate::Remove) {
    std::string record_id = id;
    fs::path audio = wav;
    if (fate == LeftoverFate::SaveBeside) {
      record_id = std::to_string(first_free_second(parse_id(id) + 1, folder_names(dir)));
      audio = dir / (record_id + ".wav");
      if (own_wav && !move_new(wav, audio)) return os_error();
    }
    auto saved_here = save_leftover(record_id, cp, audio, own_wav);
    if (!saved_here) {
      // Back where it was, for the next start to try again.
      if (audio != wav) (void)move_new(audio, wav);
      return std::move(saved_here).take_error();
    }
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

StartRecovery::~StartRecovery() {
  if (thread_.joinable()) thread_.join();
}

void StartRecovery::start(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    running_ = true;
  }
  const auto run = [this, job = std::move(job)] {
    run_guarded(job);
    {
      std::lock_guard lock(mu_);
      running_ = false;
    }
    ended_.notify_all();
  };
  try {
    thread_ = std::thread([run] {
      set_thread_name("recovery");
      run();
    });
  } catch (const std::system_error&) {
    run();  // no thread to be had: the start waits for it instead
  }
}

void StartRecovery::wait() {
  std::unique_lock lock(mu_);
  ended_.wait(lock, [&] { return !running_; });
}

}  // namespace lirra
