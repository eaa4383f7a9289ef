// Opening the history: list_sessions (list the folder, load and score every record) over 300
// synthetic 30-minute sessions, against a simdjson on-demand parse of the same files that reads
// every value. Prints both throughputs and, last, list_vs_simdjson_ratio=<ours / simdjson>.
#include <simdjson.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lib/session_list.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace {

namespace fs = std::filesystem;
using lirra::Record;

constexpr int kSessions = 300;
constexpr double kSessionSecs = 30 * 60;
constexpr double kFrameSecs = 512.0 / 16000;  // 56 250 frames per session
constexpr int kWords = 4500;
constexpr int kRounds = 5;

constexpr std::array<const char*, 24> kVocabulary = {
    "the",  "we",      "project", "should", "ship", "next", "week",     "because",
    "our",  "users",   "asked",   "for",    "this", "and",  "numbers",  "look",
    "good", "quarter", "i",       "think",  "just", "team", "customer", "really"};
constexpr std::array<const char*, 3> kFillers = {"um", "uh", "like"};

Record synthetic_session(std::uint64_t started_at, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  Record r;
  r.id = std::to_string(started_at);
  r.transcribed = true;
  r.title = unit(rng) < 0.5 ? std::optional<std::string>("Weekly sync") : std::nullopt;

  double t = 0.3;
  std::uint64_t fillers = 0;
  for (int i = 0; i < kWords; ++i) {
    const bool filler = unit(rng) < 0.03;
    const char* w =
        filler ? kFillers[rng() % kFillers.size()] : kVocabulary[rng() % kVocabulary.size()];
    const double len = 0.12 + unit(rng) * 0.35;
    const double start = std::round(t * 100) / 100;
    const double end = std::round((t + len) * 100) / 100;
    std::string text = w;
    if (i % 11 == 10) text += ".";
    if (i % 11 == 0) text[0] = static_cast<char>(std::toupper(text[0]));
    r.words.push_back({w, text, start, end, filler});
    fillers += filler;
    t += len + 0.02 + unit(rng) * 0.05 + (unit(rng) < 0.05 ? 1.5 : 0.0);  // about 150 wpm
  }
  const int frames = static_cast<int>(kSessionSecs / kFrameSecs);
  bool speech = false;
  for (int f = 0; f < frames; f += 3) {
    if (unit(rng) < 0.08) speech = !speech;
    const double pt = std::round(f * kFrameSecs * 100) / 100;
    const float db = speech ? std::round(-30.0f + 15.0f * static_cast<float>(unit(rng)))
                            : std::round(-58.0f + 6.0f * static_cast<float>(unit(rng)));
    std::optional<float> pitch;
    if (speech && unit(rng) < 0.8)
      pitch = std::round(90.0f + 140.0f * static_cast<float>(unit(rng)));
    r.timeline.push_back({pt, db, speech, pitch});
  }
  lirra::Summary& s = r.summary;
  s.started_at = started_at;
  s.duration_secs = kSessionSecs;
  s.talk_secs = 1200.5;
  s.words = kWords - fillers;
  s.fillers = fillers;
  s.fillers_per_min = static_cast<double>(fillers) / (s.talk_secs / 60);
  s.avg_wpm = 148;
  s.pitch_spread = 3.25f;
  return r;
}

// Reads every value of one JSON value, whatever its shape.
void touch(simdjson::ondemand::value v, double& sink) {
  using simdjson::ondemand::json_type;
  switch (v.type().value()) {
    case json_type::object:
      for (auto field : v.get_object()) {
        sink += static_cast<double>(field.unescaped_key().value().size());
        touch(field.value().value(), sink);
      }
      break;
    case json_type::array:
      for (auto element : v.get_array()) touch(element.value(), sink);
      break;
    case json_type::string:
      sink += static_cast<double>(v.get_string().value().size());
      break;
    case json_type::number:
      sink += v.get_double().value();
      break;
    case json_type::boolean:
      sink += v.get_bool().value() ? 1 : 0;
      break;
    case json_type::null:
      (void)v.is_null();
      break;
  }
}

double simdjson_pass(const fs::path& dir) {
  simdjson::ondemand::parser parser;
  double sink = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    auto json = simdjson::padded_string::load(entry.path().string());
    auto doc = parser.iterate(json.value());
    touch(doc.get_value().value(), sink);
  }
  return sink;
}

template <class F>
double best_seconds(F&& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count());
  }
  return best;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/lirra-history-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  setenv("XDG_DATA_HOME", tmpl, 1);

  std::mt19937 rng(42);
  for (int i = 0; i < kSessions; ++i) {
    if (auto saved = lirra::save_record(synthetic_session(1700000000 + 3600u * i, rng)); !saved) {
      std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
      return 1;
    }
  }
  const fs::path dir = *lirra::sessions_dir();
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir)) bytes += entry.file_size();
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("history: %d sessions, %.1f MB of records\n", kSessions, mb);

  std::size_t listed = 0;
  double sink = 0;
  // Warm the page cache for both sides first.
  sink += simdjson_pass(dir);
  listed = lirra::list_sessions()->size();
  const double ours = best_seconds([&] { listed += lirra::list_sessions()->size(); });
  const double theirs = best_seconds([&] { sink += simdjson_pass(dir); });

  std::printf("list_sessions: %.3f s, %.0f MB/s\n", ours, mb / ours);
  std::printf("simdjson on-demand parse: %.3f s, %.0f MB/s\n", theirs, mb / theirs);
  std::printf("(checksums %zu %.0f)\n", listed, sink);
  fs::remove_all(root);
  std::printf("list_vs_simdjson_ratio=%.2f\n", ours / theirs);
  return 0;
}
