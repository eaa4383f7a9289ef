// What the live checkpoint costs a long session while it listens: a 90-minute session (168,750
// analysis frames, 13,000 words, its recording) played into a LiveState at its real rates but as
// fast as the machine goes, with the engine's checkpoint written every 5 s of session time (the
// recording's header made true and flushed, the new frames and words appended to the journal and
// flushed, the head replaced). Prints the checkpoint's CPU time and the bytes it hands the kernel
// per minute of session (the recording's buffer, written out early at each sync, counts as audio),
// against two baselines measured in the same run: the session's own audio bytes, and the rewrite of
// the whole record as JSON at every checkpoint (measured on every `json_every`th checkpoint, 6 by
// default, and counted for all). Then the time the next start takes to turn the 90-minute leftover
// into its record.
//   checkpoint_bench [minutes (90)] [json_every (6)]
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/wav_writer.h"
#include "lib/session_checkpoint.h"
#include "lib/session_record.h"
#include "lib/session_recovery.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace {

using namespace lirra;
namespace fs = std::filesystem;

struct NullApp : AppHandle {
  void emit(std::string_view, std::string) override {}
  void emit_to(std::string_view, std::string_view, std::string) override {}
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
};

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bytes this process has handed to write calls so far.
long long written_bytes() {
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// One analysis frame of second t, and the words of second s: a talk at 145 words per minute.
FramePoint frame_at(std::size_t i) {
  FramePoint f;
  f.t = static_cast<double>(i) * 0.032;
  f.db = -30.0f - static_cast<float>(i % 17);
  f.speech = i % 5 != 0;
  if (f.speech) f.pitch = 110.0f + static_cast<float>(i % 40);
  return f;
}

Word word_at(std::size_t i, double start) {
  static const char* const vocabulary[] = {"so",     "the",   "rollout",  "um",     "depends",
                                           "second", "phase", "honestly", "scoped", "Tuesday."};
  Word w;
  w.text = vocabulary[i % 10];
  w.word = w.text;
  w.start = start;
  w.end = start + 0.3;
  w.filler = i % 10 == 3;
  return w;
}

struct Totals {
  double cpu_ms = 0;
  double wall_ms = 0;
  long long bytes = 0;
  int count = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 90;
  const int json_every = argc > 2 ? std::atoi(argv[2]) : 6;
  char tmpl[] = "/tmp/lirra-checkpoint-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("XDG_DATA_HOME", tmpl, 1);

  const std::string id = "1700000000";
  const double seconds = minutes * 60;
  const auto total_frames = static_cast<std::size_t>(seconds / 0.032);
  const auto total_words = static_cast<std::size_t>(std::lround(seconds / 60 * 145));
  constexpr double kPeriod = 5;

  auto live = make_live_state(1700000000, true);
  auto app = std::make_shared<NullApp>();
  auto started = SessionCheckpoint::start(id, true, live, app, std::chrono::hours(24));
  if (!started) {
    std::fprintf(stderr, "checkpoint: %s\n", started.error().c_str());
    return 1;
  }
  auto checkpoint = std::move(*started);
  const fs::path wav_path = *recording_path(id);
  auto wav = WavWriter::create(wav_path);
  checkpoint->attach_recording(wav->sync_handle());

  Totals cp, json, audio;
  std::size_t frames = 0, words = 0;
  AudioChunk chunk;
  for (std::size_t i = 0; i < kChunkSamples; ++i)
    chunk.samples[i] = static_cast<std::int16_t>((i * 37) % 2000);
  std::size_t chunks = 0;
  for (int k = 1; k * kPeriod <= seconds + 1e-9; ++k) {
    const double until = k * kPeriod;
    // The session's own work between two checkpoints: analysis frames, words, the recording.
    {
      auto g = live->lock();
      for (; frames < total_frames && static_cast<double>(frames) * 0.032 < until; ++frames) {
        g->frames.push_back(frame_at(frames));
        g->elapsed = static_cast<double>(frames + 1) * 0.032;
        g->talk_secs = g->elapsed * 0.8;
      }
      for (; words < total_words && static_cast<double>(words) / total_words * seconds < until;
           ++words)
        g->words.push_back(word_at(words, static_cast<double>(words) / total_words * seconds));
    }
    const long long audio_before = written_bytes();
    for (; static_cast<double>(chunks) * 0.1 < until; ++chunks) wav->append(chunk);
    audio.bytes += written_bytes() - audio_before;

    const double c0 = cpu_ms(), w0 = wall_ms();
    const long long b0 = written_bytes();
    const auto wav_before = static_cast<long long>(fs::file_size(wav_path));
    if (auto written = checkpoint->write(); !written) {
      std::fprintf(stderr, "checkpoint: %s\n", written.error().c_str());
      return 1;
    }
    cp.cpu_ms += cpu_ms() - c0;
    cp.wall_ms += wall_ms() - w0;
    // The recording's buffer written out at the sync is audio, written a little earlier.
    const long long flushed = static_cast<long long>(fs::file_size(wav_path)) - wav_before;
    cp.bytes += written_bytes() - b0 - flushed;
    audio.bytes += flushed;
    cp.count += 1;

    if (k % json_every == 0) {
      const double j0 = cpu_ms(), jw0 = wall_ms();
      const long long jb0 = written_bytes();
      Record record;
      {
        auto g = live->lock();
        record = build_record(id, *g, true);
      }
      Record copy = record;
      copy.id = "1";  // beside the session's own files
      if (!save_record(copy)) return 1;
      json.cpu_ms += cpu_ms() - j0;
      json.wall_ms += wall_ms() - jw0;
      json.bytes += written_bytes() - jb0;
      json.count += 1;
    }
  }
  wav = Error{"finished"};
  (void)checkpoint->write();
  const std::uint64_t journal_size = fs::file_size(*sessions_dir() / (id + ".journal"));
  checkpoint.reset();  // the process ends here: its leftover stays

  // The next start.
  const double r0 = wall_ms(), rc0 = cpu_ms();
  auto recovered = recover_session(id);
  const double recovery_ms = wall_ms() - r0, recovery_cpu_ms = cpu_ms() - rc0;
  if (!recovered || !*recovered) return 1;
  const Record record = load_record(id).value();

  const double per_min = 1.0 / minutes;
  const double json_scale = static_cast<double>(cp.count) / std::max(1, json.count);
  const double cp_bytes_min = static_cast<double>(cp.bytes) * per_min;
  const double cp_cpu_min = cp.cpu_ms * per_min;
  const double json_bytes_min = static_cast<double>(json.bytes) * json_scale * per_min;
  const double json_cpu_min = json.cpu_ms * json_scale * per_min;
  const double audio_bytes_min = static_cast<double>(audio.bytes) * per_min;
  std::printf("session_minutes=%.0f frames=%zu words=%zu checkpoints=%d journal_bytes=%llu\n",
              minutes, frames, words, cp.count, static_cast<unsigned long long>(journal_size));
  std::printf("checkpoint_cpu_ms_per_min=%.2f (%.4f%% of one core)\n", cp_cpu_min,
              cp_cpu_min / 600.0);
  std::printf("checkpoint_wall_ms_per_min=%.2f (flushes to the disk included)\n",
              cp.wall_ms * per_min);
  std::printf("checkpoint_bytes_per_min=%.0f\n", cp_bytes_min);
  std::printf("audio_bytes_per_min=%.0f checkpoint/audio=%.4f\n", audio_bytes_min,
              cp_bytes_min / audio_bytes_min);
  std::printf("json_rewrite_bytes_per_min=%.0f checkpoint/json_rewrite=%.5f (%d of %d measured)\n",
              json_bytes_min, cp_bytes_min / json_bytes_min, json.count, cp.count);
  std::printf("json_rewrite_cpu_ms_per_min=%.1f checkpoint/json_rewrite=%.4f\n", json_cpu_min,
              cp_cpu_min / json_cpu_min);
  std::printf("recovery_ms=%.1f recovery_cpu_ms=%.1f (record: %zu words, %zu timeline points)\n",
              recovery_ms, recovery_cpu_ms, record.words.size(), record.timeline.size());
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}
