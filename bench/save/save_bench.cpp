// The memory a session's stop takes while it builds and saves the record of a long session: a
// generated LiveState (the words and frames of a session of the given length), then the stop's
// build_record + save_record, with the process's peak resident memory reset just before. Prints the
// peak growth against the size of the JSON record written, the least that saving it can need.
//   save_bench [minutes (40)] [words (5723)]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/session_list.h"
#include "lib/session_record.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace {

using namespace lirra;

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string(field).size() + 1);
  return -1;
}

LiveState long_session(double minutes, std::size_t words) {
  LiveState live;
  live.started_at = 1700000000;
  live.transcribing = true;
  live.elapsed = minutes * 60;
  live.talk_secs = live.elapsed * 0.8;
  const std::size_t frames = static_cast<std::size_t>(live.elapsed / 0.032);
  live.frames.reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    FramePoint f;
    f.t = static_cast<double>(i) * 0.032;
    f.db = -30.0f - static_cast<float>(i % 17);
    f.speech = i % 5 != 0;
    if (f.speech) f.pitch = 110.0f + static_cast<float>(i % 40);
    live.frames.push_back(f);
  }
  static const char* const vocabulary[] = {"so",     "the",   "rollout",  "um",     "depends",
                                           "second", "phase", "honestly", "scoped", "Tuesday."};
  live.words.reserve(words);
  for (std::size_t i = 0; i < words; ++i) {
    Word w;
    w.text = vocabulary[i % 10];
    w.word = w.text;
    w.start = live.elapsed * static_cast<double>(i) / static_cast<double>(words);
    w.end = w.start + 0.3;
    w.filler = i % 10 == 3;
    live.words.push_back(std::move(w));
  }
  return live;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 40;
  const std::size_t words = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5723;
  char tmpl[] = "/tmp/lirra-save-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("XDG_DATA_HOME", tmpl, 1);

  const LiveState live = long_session(minutes, words);
  const long before_anon = status_kb("RssAnon:");
  const long before_rss = status_kb("VmRSS:");
  // The peak starts again from here (Linux: writing 5 to clear_refs resets VmHWM).
  { std::ofstream("/proc/self/clear_refs") << "5"; }

  const Record record = build_record("1700000000", live, true);
  auto saved = save_record(record);
  const long peak = status_kb("VmHWM:");
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
    return 1;
  }
  // What the windows ask for right after the stop: the list, then the new session's report.
  const auto phase = [&](const char* name, auto&& run) {
    const long rss = status_kb("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    run();
    std::printf("%s_peak_growth_mb=%.1f\n", name,
                static_cast<double>(status_kb("VmHWM:") - rss) / 1024.0);
  };
  phase("list_sessions", [] { (void)list_sessions(); });
  phase("get_session", [&] { (void)get_session(record.id); });
  const auto path = record_path(record.id);
  const auto json_bytes = path ? std::filesystem::file_size(*path) : 0;
  std::filesystem::remove_all(tmpl);

  const double growth_mb = static_cast<double>(peak - before_rss) / 1024.0;
  const double json_mb = static_cast<double>(json_bytes) / (1024.0 * 1024.0);
  std::printf("session_minutes=%.0f words=%zu frames=%zu\n", minutes, words, live.frames.size());
  std::printf("anon_before_mb=%.1f\n", static_cast<double>(before_anon) / 1024.0);
  std::printf("record_json_mb=%.2f\n", json_mb);
  std::printf("save_peak_growth_mb=%.1f\n", growth_mb);
  std::printf("save_peak_growth_per_json_byte=%.2f\n", json_mb > 0 ? growth_mb / json_mb : 0.0);
  return 0;
}
