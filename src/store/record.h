// The saved-session model and its JSON form: Record, Summary, Word, TimelinePoint. The writers are
// shared with the stop reply (summary) and the live transcript event (words).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "runtime/result.h"

namespace lirra {

// The defaulted equality in each of these types compares every member with ==, so a NaN time or
// level makes two otherwise identical values unequal.
struct Word {
  std::string word;  // lower case, surrounding punctuation removed
  std::string text;  // display form
  double start = 0;
  double end = 0;
  bool filler = false;
  bool operator==(const Word&) const = default;
};

struct TimelinePoint {
  double t = 0;
  float db = 0;
  bool speech = false;
  // Optional, so a point can carry no pitch; two points compare equal only when both lack a pitch
  // or both hold the same value.
  std::optional<float> pitch;
  bool operator==(const TimelinePoint&) const = default;
};

struct Summary {
  std::uint64_t started_at = 0;
  double duration_secs = 0;
  double talk_secs = 0;
  std::uint64_t words = 0;
  std::uint64_t fillers = 0;
  double fillers_per_min = 0;
  std::optional<std::uint32_t> avg_wpm;
  std::optional<float> pitch_spread;
  bool operator==(const Summary&) const = default;
};

struct Record {
  // A default-constructed record starts at version 1.
  std::uint32_t version = 1;
  // load_record overwrites id with the requested identifier and has_audio with whether the
  // recording file exists, so the file's own values for these two never survive a load.
  std::string id;
  std::optional<std::string> title;
  bool transcribed = false;
  bool has_audio = false;
  Summary summary;
  std::vector<Word> words;
  std::vector<TimelinePoint> timeline;
  bool operator==(const Record&) const = default;
};

void write_word(json::Writer& w, const Word& word);
void write_words(json::Writer& w, std::span<const Word> words);
void write_summary(json::Writer& w, const Summary& s);
void write_timeline_point(json::Writer& w, const TimelinePoint& p);
void write_record(json::Writer& w, const Record& r);
// serialize_record and parse_record are the whole-record pair used by save_record and load_record.
std::string serialize_record(const Record& r);

bool read_word(json::Reader& r, Word& out);
bool read_summary(json::Reader& r, Summary& out);
bool read_timeline_point(json::Reader& r, TimelinePoint& out);
bool read_record(json::Reader& r, Record& out);
Result<Record> parse_record(std::string_view bytes);

}  // namespace lirra
