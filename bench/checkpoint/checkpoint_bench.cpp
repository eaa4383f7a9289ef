// What the live checkpoint costs a long session while it listens, and what the next start pays for
// what a crash left of it.
//
// Listening: a session of `minutes` (90 by default: 168,750 analysis frames, 13,000 words, its
// recording) played into a LiveState at its real rates but as fast as the machine goes, with the
// engine's checkpoint written every 5 s of session time (the recording's header made true and
// flushed, the new frames and words appended to the journal and flushed, the head replaced).
// Prints the checkpoint's CPU time and the bytes it hands the kernel per minute of session (the
// recording's buffer, written out early at each sync, counts as audio), against two baselines
// measured in the same run: the session's own audio bytes, and the rewrite of the whole record as
// JSON at every checkpoint (measured on every `json_every`th checkpoint, 6 by default, and counted
// for all).
//
// The start: leftovers of 20, 60 and 90 minutes, each built as above (what kill -9 leaves of such
// a session), are each turned into their record by a fresh process that runs the start's recovery
// on its sessions folder, as the program does before anything else; the folder is flushed to the
// disk first, as it is long after a crash. Measured in the process that wrote the leftover, the
// recovery hid what the start pays: that process's heap had already grown and shrunk by tens of
// megabytes, so the allocator kept the memory and a frame list grown block after block cost only
// copies, while a fresh process maps and faults in new pages at each growth. The baseline, also in
// a fresh process: loading the record the leftover became (read and parse). Both grow with the
// session, so their ratio stays level while recovery is linear in the leftover.
//   checkpoint_bench [minutes (90)] [json_every (6)]
//   checkpoint_bench --start FOLDER | --load FOLDER ID   (the fresh processes)
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_writer.h"
#include "lib/session_checkpoint.h"
#include "lib/session_record.h"
#include "lib/session_recovery.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"

extern char** environ;

namespace {

using namespace lirra;
namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 1700000000;
const std::string kId = std::to_string(kStart);

struct NullApp : AppHandle {
  void emit(std::string_view, std::string) override {}
  void emit_to(std::string_view, std::string_view, std::string) override {}
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
};

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double thread_cpu_ms() {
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

struct Listening {
  Totals checkpoint, json, audio;
  std::size_t frames = 0, words = 0;
  std::uint64_t journal_bytes = 0;
};

// A session of `minutes` as the engine keeps it while it listens, in the data folder of
// XDG_DATA_HOME, left as kill -9 leaves it. With json_every, every json_every'th checkpoint also
// measures a rewrite of the whole record as JSON.
std::optional<Listening> listen(double minutes, int json_every) {
  const double seconds = minutes * 60;
  const auto total_frames = static_cast<std::size_t>(seconds / 0.032);
  const auto total_words = static_cast<std::size_t>(std::lround(seconds / 60 * 145));
  constexpr double kPeriod = 5;

  auto live = make_live_state(kStart, true);
  auto app = std::make_shared<NullApp>();
  auto started = SessionCheckpoint::start(kId, true, live, app, std::chrono::hours(24));
  if (!started) {
    std::fprintf(stderr, "checkpoint: %s\n", started.error().c_str());
    return std::nullopt;
  }
  auto checkpoint = std::move(*started);
  const fs::path wav_path = *recording_path(kId);
  auto wav = WavWriter::create(wav_path);
  if (!wav) {
    std::fprintf(stderr, "recording: %s\n", wav.error().c_str());
    return std::nullopt;
  }
  checkpoint->attach_recording(wav->sync_handle());

  Listening out;
  Totals& cp = out.checkpoint;
  AudioChunk chunk;
  for (std::size_t i = 0; i < kChunkSamples; ++i)
    chunk.samples[i] = static_cast<std::int16_t>((i * 37) % 2000);
  std::size_t chunks = 0;
  for (int k = 1; k * kPeriod <= seconds + 1e-9; ++k) {
    const double until = k * kPeriod;
    // The session's own work between two checkpoints: analysis frames, words, the recording.
    {
      auto g = live->lock();
      for (; out.frames < total_frames && static_cast<double>(out.frames) * 0.032 < until;
           ++out.frames) {
        g->frames.push_back(frame_at(out.frames));
        g->elapsed = static_cast<double>(out.frames + 1) * 0.032;
        g->talk_secs = g->elapsed * 0.8;
      }
      for (; out.words < total_words &&
             static_cast<double>(out.words) / total_words * seconds < until;
           ++out.words)
        g->words.push_back(
            word_at(out.words, static_cast<double>(out.words) / total_words * seconds));
    }
    const long long audio_before = written_bytes();
    for (; static_cast<double>(chunks) * 0.1 < until; ++chunks) wav->append(chunk);
    out.audio.bytes += written_bytes() - audio_before;

    const double c0 = thread_cpu_ms(), w0 = wall_ms();
    const long long b0 = written_bytes();
    const auto wav_before = static_cast<long long>(fs::file_size(wav_path));
    if (auto written = checkpoint->write(); !written) {
      std::fprintf(stderr, "checkpoint: %s\n", written.error().c_str());
      return std::nullopt;
    }
    cp.cpu_ms += thread_cpu_ms() - c0;
    cp.wall_ms += wall_ms() - w0;
    // The recording's buffer written out at the sync is audio, written a little earlier.
    const long long flushed = static_cast<long long>(fs::file_size(wav_path)) - wav_before;
    cp.bytes += written_bytes() - b0 - flushed;
    out.audio.bytes += flushed;
    cp.count += 1;

    if (json_every > 0 && k % json_every == 0) {
      const double j0 = thread_cpu_ms(), jw0 = wall_ms();
      const long long jb0 = written_bytes();
      Record record;
      {
        auto g = live->lock();
        record = build_record("1", *g, true);  // beside the session's own files
      }
      if (!save_record(record)) return std::nullopt;
      out.json.cpu_ms += thread_cpu_ms() - j0;
      out.json.wall_ms += wall_ms() - jw0;
      out.json.bytes += written_bytes() - jb0;
      out.json.count += 1;
    }
  }
  wav = Error{"finished"};
  (void)checkpoint->write();
  out.journal_bytes = fs::file_size(*sessions_dir() / (kId + ".journal"));
  checkpoint.reset();  // the process ends here: its leftover stays
  if (json_every > 0) fs::remove(*record_path("1"));
  return out;
}

// The fresh processes. Each prints "<wall ms> <cpu ms>".
int start_process(const char* folder) {
  setenv("XDG_DATA_HOME", folder, 1);
  const double w0 = wall_ms(), c0 = cpu_ms();
  if (recover_sessions() != 1) return 1;
  std::printf("%.3f %.3f\n", wall_ms() - w0, cpu_ms() - c0);
  return 0;
}

int load_process(const char* folder, const char* id) {
  setenv("XDG_DATA_HOME", folder, 1);
  const double w0 = wall_ms(), c0 = cpu_ms();
  auto record = load_record(id);
  if (!record) return 1;
  std::printf("%.3f %.3f\n", wall_ms() - w0, cpu_ms() - c0);
  return 0;
}

struct Timed {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Runs this program again with args and reads its one line.
std::optional<Timed> fresh_process(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<char*> argv{self.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Timed t;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(text.c_str(), "%lf %lf", &t.wall_ms, &t.cpu_ms) != 2)
    return std::nullopt;
  return t;
}

std::string make_folder() {
  char tmpl[] = "/tmp/lirra-checkpoint-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  return tmpl;
}

int fail(const char* what) {
  std::fprintf(stderr, "checkpoint_bench: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--start") == 0) return start_process(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0) return load_process(argv[2], argv[3]);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 90;
  const int json_every = argc > 2 ? std::atoi(argv[2]) : 6;

  const std::string listening_folder = make_folder();
  if (listening_folder.empty()) return fail("no temporary folder");
  setenv("XDG_DATA_HOME", listening_folder.c_str(), 1);
  const auto l = listen(minutes, std::max(json_every, 1));
  std::error_code ec;
  fs::remove_all(listening_folder, ec);
  if (!l) return fail("the session could not be kept");

  const double per_min = 1.0 / minutes;
  const Totals& cp = l->checkpoint;
  const double json_scale = static_cast<double>(cp.count) / std::max(1, l->json.count);
  const double cp_bytes_min = static_cast<double>(cp.bytes) * per_min;
  const double cp_cpu_min = cp.cpu_ms * per_min;
  const double json_bytes_min = static_cast<double>(l->json.bytes) * json_scale * per_min;
  const double json_cpu_min = l->json.cpu_ms * json_scale * per_min;
  const double audio_bytes_min = static_cast<double>(l->audio.bytes) * per_min;
  std::printf("session_minutes=%.0f frames=%zu words=%zu checkpoints=%d journal_bytes=%llu\n",
              minutes, l->frames, l->words, cp.count,
              static_cast<unsigned long long>(l->journal_bytes));
  std::printf("checkpoint_cpu_ms_per_min=%.2f (%.4f%% of one core)\n", cp_cpu_min,
              cp_cpu_min / 600.0);
  std::printf("checkpoint_wall_ms_per_min=%.2f (flushes to the disk included)\n",
              cp.wall_ms * per_min);
  std::printf("checkpoint_bytes_per_min=%.0f\n", cp_bytes_min);
  std::printf("audio_bytes_per_min=%.0f checkpoint/audio=%.4f\n", audio_bytes_min,
              cp_bytes_min / audio_bytes_min);
  std::printf("json_rewrite_bytes_per_min=%.0f checkpoint/json_rewrite=%.5f (%d of %d measured)\n",
              json_bytes_min, cp_bytes_min / json_bytes_min, l->json.count, cp.count);
  std::printf("json_rewrite_cpu_ms_per_min=%.1f checkpoint/json_rewrite=%.4f\n", json_cpu_min,
              cp_cpu_min / json_cpu_min);

  std::printf(
      "(the start: a fresh process recovers the leftover; baseline: a fresh process loads "
      "the record it became)\n");
  for (const double length : {20.0, 60.0, 90.0}) {
    const std::string folder = make_folder();
    if (folder.empty()) return fail("no temporary folder");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    if (!listen(length, 0)) return fail("the leftover could not be made");
    ::sync();
    const auto recovered = fresh_process({"--start", folder});
    const auto loaded = fresh_process({"--load", folder, kId});
    auto record = load_record(kId);
    fs::remove_all(folder, ec);
    if (!recovered || !loaded || !record) return fail("the leftover did not become its record");
    std::printf(
        "start_recovery minutes=%.0f recovery_ms=%.1f recovery_cpu_ms=%.1f load_record_ms=%.1f "
        "recovery/load_record=%.2f (record: %zu words, %zu timeline points)\n",
        length, recovered->wall_ms, recovered->cpu_ms, loaded->wall_ms,
        recovered->wall_ms / loaded->wall_ms, record->words.size(), record->timeline.size());
  }
  return 0;
}
