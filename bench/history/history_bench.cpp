// Opening the history and a report over 300 synthetic 30-minute sessions, against a simdjson
// on-demand parse of the same files that reads every value, in interleaved rounds: the listing as
// it was (every record read and scored: list_today_ms), a start with no index (list_rebuild_ms),
// a start with the index an earlier one saved (list_cold_ms), a second listing (list_warm_ms), a
// listing after one record was renamed (list_one_changed_ms), and get_session of one session as the
// report asks for it (get_session_ms). Each is a median with its ratio to the simdjson parse.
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
#include <thread>
#include <vector>

#include "lib/list_cache.h"
#include "lib/list_index_file.h"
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
constexpr int kRounds = 7;
constexpr std::uint32_t kReportSlots = 140;  // the report's strip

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
double ms(F&& run) {
  const auto t0 = std::chrono::steady_clock::now();
  run();
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
  return d.count();
}

// A list_sessions reply from a list, as the command gives it.
std::size_t reply_size(const lirra::Result<std::vector<lirra::SessionListItem>>& items) {
  std::string out;
  lirra::json::Writer w(out);
  w.begin_array();
  for (const auto& item : *items) lirra::write_session_list_item(w, item);
  w.end_array();
  return out.size();
}

void wait_until_settled(std::chrono::steady_clock::time_point written) {
  std::this_thread::sleep_until(written + lirra::kSettle + std::chrono::milliseconds(100));
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/lirra-history-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  setenv("XDG_DATA_HOME", tmpl, 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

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
  // Records as a start finds them: older than a listing trusts as they are.
  wait_until_settled(std::chrono::steady_clock::now());

  std::size_t sink_size = 0;
  double sink = 0;
  // Warm the page cache for every side first.
  sink += simdjson_pass(dir);
  sink_size += reply_size(lirra::list_records_uncached());

  const std::string opened = std::to_string(1700000000 + 3600u * (kSessions / 2));
  const std::string renamed = std::to_string(1700000000 + 3600u * (kSessions / 3));
  std::vector<double> simdjson_ms, today_ms, rebuild_ms, cold_ms, warm_ms, one_changed_ms,
      get_session_ms;
  bool same = true;
  for (int round = 0; round < kRounds; ++round) {
    simdjson_ms.push_back(ms([&] { sink += simdjson_pass(dir); }));
    lirra::Result<std::vector<lirra::SessionListItem>> today = lirra::err("");
    today_ms.push_back(ms([&] {
      today = lirra::list_records_uncached();
      sink_size += reply_size(today);
    }));

    if (const auto index = lirra::index_path()) fs::remove(*index);
    lirra::Result<std::vector<lirra::SessionListItem>> listed = lirra::err("");
    {
      lirra::SessionListCache start;  // a start with no index
      rebuild_ms.push_back(ms([&] {
        listed = start.list();
        sink_size += reply_size(listed);
      }));
      same = same && *listed == *today;
    }
    lirra::SessionListCache start;  // a start with the index the one before saved
    cold_ms.push_back(ms([&] {
      listed = start.list();
      sink_size += reply_size(listed);
    }));
    same = same && *listed == *today;
    warm_ms.push_back(ms([&] {
      listed = start.list();
      sink_size += reply_size(listed);
    }));
    same = same && *listed == *today;

    // A rename, as rename_session writes it: the record replaced by a new file.
    auto record = lirra::load_record(renamed);
    record->title = "Renamed " + std::to_string(round);
    (void)lirra::save_record(*record);
    const auto written = std::chrono::steady_clock::now();
    one_changed_ms.push_back(ms([&] {
      listed = start.list();
      sink_size += reply_size(listed);
    }));
    same = same && *listed == *lirra::list_records_uncached();

    sink_size += lirra::list_sessions()->size();  // the program's own list, up to date
    get_session_ms.push_back(
        ms([&] { sink_size += lirra::get_session(opened, kReportSlots)->size(); }));
    wait_until_settled(written);
  }

  const double base = median(simdjson_ms);
  std::printf("(medians of %d interleaved rounds; ratio: against the simdjson parse)\n", kRounds);
  std::printf("simdjson_parse_ms=%.1f\n", base);
  const auto line = [&](const char* name, const std::vector<double>& v) {
    std::printf("%s=%.1f  ratio=%.3f  (range %.1f-%.1f)\n", name, median(v), median(v) / base,
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
  };
  line("list_today_ms", today_ms);
  line("list_rebuild_ms", rebuild_ms);
  line("list_cold_ms", cold_ms);
  line("list_warm_ms", warm_ms);
  line("list_one_changed_ms", one_changed_ms);
  line("get_session_ms", get_session_ms);
  std::printf("rebuild_vs_today_ratio=%.2f\n", median(rebuild_ms) / median(today_ms));
  std::printf("(checksums %zu %.0f; cached lists equal the full reading: %s)\n", sink_size, sink,
              same ? "yes" : "NO");
  fs::remove_all(root);
  return same ? 0 : 1;
}
