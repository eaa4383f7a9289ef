/*
 * Turns a session Record into JSON and back. The writers chain Writer calls in a fixed key order.
 * Each reader hands read_struct one callback per member and a final check. In each callback, the
 * key's index in the Fields list picks the case, and f.take runs before the value is read. Unknown
 * keys go to skip_member, so extra members do not fail a parse. The final f.require names the
 * indices that must have been seen; any other member may be absent.
 */
#include "store/record.h"

namespace lirra {

using json::Fields;
using json::Reader;
using json::Writer;

// The five keys match the Fields list of read_word one for one.
void write_word(Writer& w, const Word& word) {
  w.begin_object()
      .key("word")
      .string(word.word)
      .key("text")
      .string(word.text)
      .key("start")
      .f64(word.start)
      .key("end")
      .f64(word.end)
      .key("filler")
      .boolean(word.filler)
      .end_object();
}

void write_words(Writer& w, std::span<const Word> words) {
  w.begin_array();
  for (const Word& word : words) write_word(w, word);
  w.end_array();
}

void write_summary(Writer& w, const Summary& s) {
  // avg_wpm and pitch_spread are written as null when empty, which read_summary takes through
  // read_optional.
  w.begin_object()
      .key("started_at")
      .u64(s.started_at)
      .key("duration_secs")
      .f64(s.duration_secs)
      .key("talk_secs")
      .f64(s.talk_secs)
      .key("words")
      .u64(s.words)
      .key("fillers")
      .u64(s.fillers)
      .key("fillers_per_min")
      .f64(s.fillers_per_min)
      .key("avg_wpm")
      .u64_or_null(s.avg_wpm)
      .key("pitch_spread")
      .f32_or_null(s.pitch_spread)
      .end_object();
}

void write_timeline_point(Writer& w, const TimelinePoint& p) {
  w.begin_object()
      .key("t")
      .f64(p.t)
      .key("db")
      .f32(p.db)
      .key("speech")
      .boolean(p.speech)
      .key("pitch")
      .f32_or_null(p.pitch)
      .end_object();
}

// The keys follow the order of the Fields list in read_record, though the reader's per-key switch
// does not depend on that order.
void write_record(Writer& w, const Record& r) {
  w.begin_object()
      .key("version")
      .u64(r.version)
      .key("id")
      .string(r.id)
      .key("title")
      .string_or_null(r.title)
      .key("transcribed")
      .boolean(r.transcribed)
      .key("has_audio")
      .boolean(r.has_audio)
      .key("summary");
  write_summary(w, r.summary);
  w.key("words");
  write_words(w, r.words);
  w.key("timeline").begin_array();
  for (const TimelinePoint& p : r.timeline) write_timeline_point(w, p);
  w.end_array().end_object();
}

std::string serialize_record(const Record& r) {
  std::string out;
  // This is only a starting capacity for out, which the Writer fills.
  out.reserve(128);
  Writer w(out);
  write_record(w, r);
  return out;
}

bool read_word(Reader& r, Word& out) {
  // The case numbers below are positions in this list: reordering or inserting a name means
  // renumbering the cases and the require list.
  Fields f{"word", "text", "start", "end", "filler"};
  return r.read_struct(
      "struct Word",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) && r.read_string(out.word);
          case 1:
            return f.take(r, i) && r.read_string(out.text);
          case 2:
            return f.take(r, i) && r.read_f64(out.start);
          case 3:
            return f.take(r, i) && r.read_f64(out.end);
          case 4:
            return f.take(r, i) && r.read_bool(out.filler);
          default:
            return r.skip_member();
        }
      },
      [&] {
        // Every member of a word is required.
        return f.require(r, {0, 1, 2, 3, 4});
      });
}

bool read_summary(Reader& r, Summary& out) {
  Fields f{"started_at", "duration_secs",   "talk_secs", "words",
           "fillers",    "fillers_per_min", "avg_wpm",   "pitch_spread"};
  return r.read_struct(
      "struct Summary",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) && r.read_u64(out.started_at);
          case 1:
            return f.take(r, i) && r.read_f64(out.duration_secs);
          case 2:
            return f.take(r, i) && r.read_f64(out.talk_secs);
          case 3:
            return f.take(r, i) && r.read_u64(out.words);
          case 4:
            return f.take(r, i) && r.read_u64(out.fillers);
          case 5:
            return f.take(r, i) && r.read_f64(out.fillers_per_min);
          case 6:
            return f.take(r, i) &&
                   r.read_optional(out.avg_wpm, [&](std::uint32_t& v) { return r.read_u32(v); });
          case 7:
            return f.take(r, i) &&
                   r.read_optional(out.pitch_spread, [&](float& v) { return r.read_f32(v); });
          default:
            return r.skip_member();
        }
      },
      [&] {
        // avg_wpm and pitch_spread, indices 6 and 7, may be absent; out then keeps what it held.
        return f.require(r, {0, 1, 2, 3, 4, 5});
      });
}

bool read_timeline_point(Reader& r, TimelinePoint& out) {
  Fields f{"t", "db", "speech", "pitch"};
  return r.read_struct(
      "struct TimelinePoint",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) && r.read_f64(out.t);
          case 1:
            return f.take(r, i) && r.read_f32(out.db);
          case 2:
            return f.take(r, i) && r.read_bool(out.speech);
          case 3:
            return f.take(r, i) &&
                   r.read_optional(out.pitch, [&](float& v) { return r.read_f32(v); });
          default:
            return r.skip_member();
        }
      },
      [&] {
        // pitch, index 3, may be missing as well as null.
        return f.require(r, {0, 1, 2});
      });
}

bool read_record(Reader& r, Record& out) {
  Fields f{"version", "id", "title", "transcribed", "has_audio", "summary", "words", "timeline"};
  return r.read_struct(
      "struct Record",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) && r.read_u32(out.version);
          case 1:
            return f.take(r, i) && r.read_string(out.id);
          case 2:
            return f.take(r, i) &&
                   r.read_optional(out.title, [&](std::string& v) { return r.read_string(v); });
          case 3:
            return f.take(r, i) && r.read_bool(out.transcribed);
          case 4:
            return f.take(r, i) && r.read_bool(out.has_audio);
          case 5:
            // The summary is a nested object, checked against its own required fields by
            // read_summary.
            return f.take(r, i) && read_summary(r, out.summary);
          case 6:
            return f.take(r, i) &&
                   r.read_array([&] { return read_word(r, out.words.emplace_back()); });
          case 7:
            // Timeline points are read the same way, one emplaced point per element.
            return f.take(r, i) && r.read_array([&] {
              return read_timeline_point(r, out.timeline.emplace_back());
            });
          default:
            return r.skip_member();
        }
      },
      [&] {
        // id, title and has_audio (indices 1, 2 and 4) may be absent, leaving out's values as they
        // were; version, transcribed, summary, words and timeline must appear.
        return f.require(r, {0, 3, 5, 6, 7});
      });
}

Result<Record> parse_record(std::string_view bytes) {
  return json::parse_with<Record>(bytes, read_record);
}

}  // namespace lirra
