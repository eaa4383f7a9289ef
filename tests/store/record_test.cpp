/*
 * Tests the JSON form of a session record. serialize_record writes keys in a fixed order, with
 * null for absent optional values and escapes for quotes and control characters. parse_record
 * reads that form back, and malformed input yields an error text with a line and a column. A
 * seeded random round trip checks that numbers, subnormals and negative zero included, return with
 * identical bits.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "store/record.h"

namespace lirra {
namespace {

Record sample_record() {
  Record r;
  r.id = "1700000000";
  // A quote, a tab and a control byte, so the title needs escaping.
  r.title = "Weekly \"sync\"\t\x01";
  r.transcribed = true;
  r.has_audio = true;
  r.summary = {1700000000, 61.25, 40.5, 120, 3, 4.444444444444445, 128, 2.75f};
  r.words = {{"hello", "Hello,", 0.5, 0.9, false}, {"um", "um", 1.0, 1.2, true}};
  r.timeline = {{0.0, -45.0f, false, std::nullopt}, {0.1, -20.0f, true, 180.0f}};
  return r;
}

TEST(RecordFormat, WritesKeysInOrderWithNullsAndEscapes) {
  Record r = sample_record();
  // Emptying the optionals and trimming each list to one entry keeps the expected text short while
  // still showing every null.
  r.summary.avg_wpm.reset();
  r.summary.pitch_spread.reset();
  r.title.reset();
  r.words.resize(1);
  r.timeline.resize(1);
  EXPECT_EQ(serialize_record(r),
            R"({"version":1,"id":"1700000000","title":null,"transcribed":true,"has_audio":true,)"
            R"("summary":{"started_at":1700000000,"duration_secs":61.25,"talk_secs":40.5,)"
            R"("words":120,"fillers":3,"fillers_per_min":4.444444444444445,"avg_wpm":null,)"
            R"("pitch_spread":null},"words":[{"word":"hello","text":"Hello,","start":0.5,)"
            R"("end":0.9,"filler":false}],"timeline":[{"t":0.0,"db":-45.0,"speech":false,)"
            R"("pitch":null}]})");
  Word w{"a", "say \"hi\"\t\x01", 0, 0, false};
  std::string out;
  json::Writer jw(out);
  write_word(jw, w);
  EXPECT_NE(out.find(R"("text":"say \"hi\"\t\u0001")"), std::string::npos) << out;
}

// Compares representations, so 0.0 and -0.0 differ where == would call them equal.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

double random_double(std::mt19937_64& rng) {
  // Finite values over the whole range, including subnormals and negative zero.
  while (true) {
    // Any 64-bit pattern is a double; NaN and infinities are drawn again.
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) return d;
  }
}

float random_float(std::mt19937_64& rng) {
  while (true) {
    // The low 32 bits of each draw give the float's pattern.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (std::isfinite(f)) return f;
  }
}

std::string random_text(std::mt19937_64& rng) {
  // Pieces that need escaping or that span more than one byte.
  static const char* pieces[] = {
      "a", "Z", "\"", "\\", "\t", "\x01", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80", " ", "/"};
  std::string s;
  // Zero to five pieces, so the empty string is drawn too.
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
  return s;
}

TEST(RecordFormat, RandomRecordsRoundTripBitForBit) {
  // A fixed seed makes every failure repeat.
  std::mt19937_64 rng(20261215);
  for (int iter = 0; iter < 300; ++iter) {
    Record r;
    r.version = static_cast<std::uint32_t>(rng());
    r.id = random_text(rng);
    if (rng() % 2) r.title = random_text(rng);
    r.transcribed = rng() % 2;
    r.has_audio = rng() % 2;
    r.summary = {rng(), random_double(rng), random_double(rng), rng(),
                 rng(), random_double(rng), std::nullopt,       std::nullopt};
    // avg_wpm and pitch_spread start null and get a value half the time, so both forms are
    // covered.
    if (rng() % 2) r.summary.avg_wpm = static_cast<std::uint32_t>(rng());
    if (rng() % 2) r.summary.pitch_spread = random_float(rng);
    for (int i = static_cast<int>(rng() % 4); i > 0; --i)
      r.words.push_back({random_text(rng), random_text(rng), random_double(rng), random_double(rng),
                         rng() % 2 == 0});
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
      TimelinePoint p{random_double(rng), random_float(rng), rng() % 2 == 0, std::nullopt};
      if (rng() % 2) p.pitch = random_float(rng);
      r.timeline.push_back(p);
    }
    const std::string text = serialize_record(r);
    auto back = parse_record(text);
    ASSERT_TRUE(back.ok()) << back.error() << "\n" << text;
    // The second serialization must match the first exactly; the bit checks below then catch
    // values that print alike but differ.
    EXPECT_EQ(serialize_record(*back), text);
    EXPECT_TRUE(same_bits(back->summary.duration_secs, r.summary.duration_secs)) << text;
    EXPECT_TRUE(same_bits(back->summary.fillers_per_min, r.summary.fillers_per_min)) << text;
    if (r.summary.pitch_spread) {
      EXPECT_TRUE(same_bits(*back->summary.pitch_spread, *r.summary.pitch_spread)) << text;
    }
    for (std::size_t i = 0; i < r.timeline.size(); ++i) {
      EXPECT_TRUE(same_bits(back->timeline[i].db, r.timeline[i].db)) << text;
      EXPECT_TRUE(same_bits(back->timeline[i].t, r.timeline[i].t)) << text;
    }
    for (std::size_t i = 0; i < r.words.size(); ++i)
      EXPECT_TRUE(same_bits(back->words[i].start, r.words[i].start));
  }
}

// Only the required keys: id, title, has_audio, avg_wpm and pitch_spread are left out.
const char* kMinimal =
    R"({"version":1,"transcribed":false,"summary":{"started_at":5,"duration_secs":1,"talk_secs":0,)"
    R"("words":0,"fillers":0,"fillers_per_min":0},"words":[],"timeline":[]})";

TEST(RecordFormat, AbsentOptionalKeysTakeTheirDefaults) {
  auto r = parse_record(kMinimal);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->id, "");
  EXPECT_FALSE(r->title);
  EXPECT_FALSE(r->has_audio);
  EXPECT_FALSE(r->summary.avg_wpm);
  EXPECT_FALSE(r->summary.pitch_spread);
  EXPECT_EQ(r->summary.duration_secs, 1.0);
}

TEST(RecordFormat, ReaderErrors) {
  const std::string m = kMinimal;
  // Replaces the first occurrence in kMinimal, which is 159 characters long.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = m;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string json;
    std::string error;
  };
  // A missing field is reported at the closing brace of the object that lacks it. Removing
  // ",\"words\":[]" leaves the record's final brace at column 148, and removing the summary's
  // "words":0, moves its brace from 133 to 123. An empty error means the input must parse: unknown
  // keys are ignored and any version number is accepted.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {replace(R"("version":1,)", R"("version":1,"title":"a","title":"b",)"),
       "duplicate field `title` at line 1 column 32"},
      {replace(R"(,"words":[])", ""), "missing field `words` at line 1 column 148"},
      {replace(R"("version":1)", R"("version":1.0)"),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {replace(R"("version":1)", R"("version":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {replace(R"("transcribed":false)", R"("transcribed":null)"),
       "invalid type: null, expected a boolean at line 1 column 31"},
      {replace(R"("summary":{)", R"("summary":{"extra":{"deep":[1]},)"), ""},
      {replace(R"("words":0,)", ""), "missing field `words` at line 1 column 123"},
      {replace(R"("timeline":[])", R"("timeline":[{"t":1,"db":2,"speech":true,"x":0}])"), ""},
      {replace(R"("timeline":[])", R"("timeline":[{"t":1,"speech":true}])"),
       "missing field `db` at line 1 column 178"},
      {replace(R"("timeline":[])", R"("timeline":[{"t":1,"db":null,"speech":true}])"),
       "invalid type: null, expected f32 at line 1 column 173"},
      {replace(R"("version":1)", R"("version":2)"), ""},
      {replace(R"("version":1)", R"("version":0)"), ""},
      {m + "x", "trailing characters at line 1 column 160"},
      {"[]", "invalid type: sequence, expected struct Record at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto r = parse_record(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.json << ": " << r.error();
    } else {
      // ASSERT ends the test before r.error() would be read from a result that parsed.
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
}

}  // namespace
}  // namespace lirra
