#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "insights/insights.h"
#include "insights/text_format.h"

namespace lirra {
namespace {

// Words of 0.8 s: one second apart they leave gaps of 0.2 s, mid-phrase.
Word word(std::string w, double start, bool filler = false) {
  return {w, w, start, start + 0.8, filler};
}

Record transcribed(double talk_secs) {
  Record r;
  r.id = "1";
  r.transcribed = true;
  r.summary.talk_secs = talk_secs;
  r.summary.duration_secs = talk_secs;
  return r;
}

// Words "w" one second apart from first.
void add_plain_words(Record& r, double first, int count) {
  for (int i = 0; i < count; ++i) r.words.push_back(word("w", first + i));
}

std::vector<std::string> titles(const Insights& in) {
  std::vector<std::string> out;
  for (const Tip& t : in.tips) out.push_back(t.title);
  return out;
}

std::string to_json(const Insights& in) {
  std::string out;
  json::Writer w(out);
  write_insights(w, in);
  return out;
}

// A timeline of points one second apart over [0, duration]; voiced in turn at 100, 150 and 200 Hz
// (0, 7.02 and 12 semitones: a spread of 7.4) before flat_from, and at a constant 150 Hz after it.
std::vector<TimelinePoint> varied_pitch(double duration, double flat_from, bool speech = false) {
  std::vector<TimelinePoint> out;
  for (int i = 0; i <= static_cast<int>(duration); ++i) {
    const double t = i;
    const float hz = t >= flat_from ? 150.0f : 100.0f + 50.0f * static_cast<float>(i % 3);
    out.push_back({t, -20, speech, hz});
  }
  return out;
}

TEST(TextFormat, ClockLabelAndOneDecimal) {
  struct Clock {
    double t;
    const char* label;
  };
  for (const Clock& c : {Clock{125, "02:05"}, Clock{3725, "62:05"}, Clock{-3, "00:00"},
                         Clock{59.9, "00:59"}, Clock{0, "00:00"}, Clock{600000, "10000:00"}})
    EXPECT_EQ(insights::clock_label(c.t), c.label) << c.t;

  struct Decimal {
    double v;
    const char* text;
  };
  // Ties go to even on the exact binary value; 0.35 and 2.05 lie just below their halves.
  for (const Decimal& c :
       {Decimal{3, "3.0"}, Decimal{0.25, "0.2"}, Decimal{0.75, "0.8"}, Decimal{0.35, "0.3"},
        Decimal{0.45, "0.5"}, Decimal{2.05, "2.0"}, Decimal{99.95, "100.0"},
        Decimal{1.45f, "1.5"} /* the single-precision value is above 1.45 */})
    EXPECT_EQ(insights::one_decimal(c.v), c.text) << c.v;
}

// A NaN talk time counts as the shortest talk (0.1 minutes), as zero does: the per-minute rules
// still apply.
TEST(BuildInsights, NanTalkTimeCountsAsTheShortestTalk) {
  Record zero = transcribed(0);
  for (double start : {10.0, 11.0, 12.0}) zero.words.push_back(word("um", start, true));
  Record nan = zero;
  nan.summary.talk_secs = NAN;
  const Insights in = build_insights(nan);
  EXPECT_EQ(in.score, 75u);
  EXPECT_EQ(titles(in), std::vector<std::string>{"Trim the filler words"});
  EXPECT_EQ(to_json(in), to_json(build_insights(zero)));
}

TEST(BuildInsights, UntranscribedRecordGetsOnlyTimelineOutput) {
  Record r;
  r.summary.duration_secs = 300;
  r.summary.talk_secs = 300;
  r.timeline = varied_pitch(300, 1000, /*speech=*/true);  // one 300 s turn
  const Insights in = build_insights(r);
  EXPECT_EQ(in.score, std::nullopt);
  EXPECT_EQ(titles(in), (std::vector<std::string>{"Break up long turns"}));
  EXPECT_EQ(in.tips[0].detail,
            "You spoke for 5 minutes straight from 00:00. Check in with the room sooner.");
  EXPECT_EQ(in.strengths, (std::vector<std::string>{"Good pitch variation, not monotone."}));
  EXPECT_EQ(to_json(in),
            "{\"score\":null,\"tips\":[{\"title\":\"Break up long turns\",\"detail\":\"You spoke "
            "for 5 minutes straight from 00:00. Check in with the room sooner.\",\"at\":0.0}],"
            "\"strengths\":[\"Good pitch variation, not monotone.\"]}");

  Record empty;
  EXPECT_EQ(to_json(build_insights(empty)), "{\"score\":null,\"tips\":[],\"strengths\":[]}");
}

TEST(BuildInsights, Fillers) {
  // Two fillers in two minutes: too few for a tip.
  Record few = transcribed(120);
  add_plain_words(few, 0, 20);
  few.words[3].filler = few.words[9].filler = true;
  EXPECT_EQ(build_insights(few).strengths, (std::vector<std::string>{"Almost no filler words."}));
  // The same under a minute of talk earns nothing.
  few.summary.talk_secs = 59;
  EXPECT_TRUE(build_insights(few).strengths.empty());

  // Three fillers mid-phrase, 1.5 per minute.
  Record mid = transcribed(120);
  add_plain_words(mid, 0, 20);
  for (int i : {4, 8, 12}) mid.words[i] = word(i == 12 ? "um" : "uh", i, true);
  Insights in = build_insights(mid);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Trim the filler words"}));
  EXPECT_EQ(in.tips[0].detail, "3 fillers, 1.5 per minute. \"uh\" was the most common.");
  EXPECT_EQ(in.tips[0].at, 4.0);
  EXPECT_EQ(in.tips[0].priority, 1.5);
  EXPECT_EQ(in.score, 88u);  // 100 - 8 * 1.5
  EXPECT_TRUE(in.strengths.empty());

  // One filler first, one after a 1 s gap, one mid-phrase: 2 of 3 after a pause.
  Record paused = transcribed(120);
  paused.words = {{"um", "Um,", 0, 0.1, true},
                  {"so", "so", 0.15, 0.25, false},
                  {"um", "um", 1.25, 1.4, true},
                  {"a", "a", 1.5, 1.6, false},
                  {"uh", "uh", 1.7, 1.8, true}};
  in = build_insights(paused);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Cut \"um\" at the start of sentences"}));
  EXPECT_EQ(in.tips[0].detail,
            "2 of your 3 fillers came right after a pause. Stay silent a beat longer instead.");
  EXPECT_EQ(in.tips[0].at, 0.0);
  // A gap of exactly 0.6 s is no pause: 1 of 3.
  paused.words[2].start = 0.85;
  EXPECT_EQ(titles(build_insights(paused)), (std::vector<std::string>{"Trim the filler words"}));

  // "uh" twice from 10 s, "um" twice from 20 s: the latest first occurrence wins the tie.
  Record tie = transcribed(120);
  for (double t : {10, 20, 30, 40}) {
    tie.words.push_back(word("so", t - 1));
    tie.words.push_back(word(t == 10 || t == 30 ? "uh" : "um", t, true));
  }
  EXPECT_EQ(build_insights(tie).tips[0].detail,
            "4 fillers, 2.0 per minute. \"um\" was the most common.");
}

TEST(BuildInsights, AveragePace) {
  struct Case {
    std::uint32_t wpm;
    std::uint32_t score;
    bool tip;
    bool strength;
  };
  const Case cases[] = {
      {160, 100, false, true},
      {130, 100, false, true},
      {161, 100, false, false} /* 99.5 */,
      {162, 99, false, false},
      {114, 92, true, false},
      {115, 93, false, false} /* 92.5 */,
      {129, 100, false, false} /* 99.5 */,
      {0, 80, true, false} /* capped at 20 */,
  };
  for (const Case& c : cases) {
    Record r = transcribed(30);
    r.summary.avg_wpm = c.wpm;
    const Insights in = build_insights(r);
    EXPECT_EQ(in.score, c.score) << c.wpm;
    EXPECT_EQ(in.tips.size(), c.tip ? 1u : 0u) << c.wpm;
    EXPECT_EQ(in.strengths.size(), c.strength ? 1u : 0u) << c.wpm;
    if (c.strength) {
      EXPECT_EQ(in.strengths[0],
                "Pace sat in the ideal range at " + std::to_string(c.wpm) + " wpm.");
    }
  }
  Record slow = transcribed(30);
  slow.summary.avg_wpm = 114;
  const Insights in = build_insights(slow);
  EXPECT_EQ(in.tips[0], (Tip{"Pick up the pace a little",
                             "You averaged 114 wpm. Slightly faster sounds more certain.",
                             std::nullopt, (130 - 114.0) / 10}));
  EXPECT_DOUBLE_EQ(in.tips[0].priority, 1.6);
}

TEST(BuildInsights, Pitch) {
  // A flat voice: 60 points alternating 100 and 103 Hz (about half a semitone apart).
  Record flat = transcribed(30);
  flat.summary.duration_secs = 60;
  for (int i = 0; i < 60; ++i)
    flat.timeline.push_back({static_cast<double>(i), -20, false, i % 3 ? 100.0f : 103.0f});
  Insights in = build_insights(flat);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Vary your pitch"}));
  EXPECT_EQ(in.tips[0].detail,
            "Your voice stayed within about 0.0 semitones. Lift the words that matter.");
  EXPECT_EQ(in.score, 85u);  // min((3 - 0) * 8, 15)

  // Too few voiced points: nothing at all.
  flat.timeline.resize(49);
  EXPECT_TRUE(build_insights(flat).tips.empty());

  // Varied, then flat over the last 40 s of a 300 s session.
  Record closing = transcribed(30);
  closing.summary.duration_secs = 300;
  closing.timeline = varied_pitch(300, 260);
  in = build_insights(closing);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Land your closing"}));
  EXPECT_EQ(in.tips[0].at, 260.0);
  EXPECT_EQ(in.tips[0].priority, 1.2);
  EXPECT_EQ(in.score, 96u);
  EXPECT_EQ(in.strengths, (std::vector<std::string>{"Good pitch variation, not monotone."}));
  // No closing check for sessions of 120 s or less.
  closing.timeline = varied_pitch(121, 100);
  closing.summary.duration_secs = 120;
  EXPECT_TRUE(build_insights(closing).tips.empty());
  closing.summary.duration_secs = 120.5;
  EXPECT_EQ(titles(build_insights(closing)), (std::vector<std::string>{"Land your closing"}));
}

TEST(BuildInsights, VaryYourPitchDetailUsesOneDecimal) {
  // Semitone values spread so that the scaled deviation is about 1.48: below 2.0.
  Record r = transcribed(30);
  r.summary.duration_secs = 100;
  for (int i = 0; i < 100; ++i) {
    const float semis = static_cast<float>(i % 3) - 1.0f;  // -1, 0, 1
    r.timeline.push_back({static_cast<double>(i), -20, false, 100.0f * std::exp2(semis / 12.0f)});
  }
  const Insights in = build_insights(r);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Vary your pitch"}));
  EXPECT_EQ(in.tips[0].detail,
            "Your voice stayed within about 1.5 semitones. Lift the words that matter.");
}

TEST(BuildInsights, Hedges) {
  Record r = transcribed(120);
  r.words = {word("just", 5), word("you", 6),   word("know", 7), word("just", 8),
             word("i", 9),    word("just", 10), word("i", 11)};  // "i" last: no "i think"
  Insights in = build_insights(r);
  ASSERT_EQ(titles(in), (std::vector<std::string>{"Drop the hedges"}));
  EXPECT_EQ(in.tips[0].detail,
            "You said \"just\" 3 times and \"you know\" 1 time. Say it plainly and it lands "
            "harder.");
  EXPECT_EQ(in.tips[0].at, 5.0);
  EXPECT_DOUBLE_EQ(in.tips[0].priority, 1.6);
  EXPECT_EQ(in.score, 94u);  // min(3 * 2, 10)

  // Equal counts keep the order of first match; a third entry is not named.
  r.words = {word("kind", 1), word("of", 2),       word("actually", 3), word("sort", 4),
             word("of", 5),   word("actually", 6), word("kind", 7),     word("of", 8)};
  EXPECT_EQ(build_insights(r).tips[0].detail,
            "You said \"kind of\" 2 times and \"actually\" 2 times. Say it plainly and it lands "
            "harder.");

  // A single phrase.
  r.words = {word("just", 1), word("just", 2), word("just", 3), word("just", 4)};
  EXPECT_EQ(build_insights(r).tips[0].detail,
            "You said \"just\" 4 times. Say it plainly and it lands harder.");

  // Four hedges in four minutes: one per minute is not more than one.
  r.summary.talk_secs = 240;
  EXPECT_TRUE(build_insights(r).tips.empty());
}

TEST(BuildInsights, LongTurns) {
  struct Case {
    double end;   // speech points from 10 s to here
    double step;  // apart
    bool tip;
  };
  for (const Case& c :
       {Case{250.0, 0.5, false} /* exactly 240 s */, Case{250.5, 0.5, true},
        Case{310, 3.0, true} /* a 3.0 s gap does not break the turn */, Case{360, 3.5, false}}) {
    Record r;
    r.summary.duration_secs = 400;
    for (int k = 0; 10 + c.step * k <= c.end; ++k) {
      r.timeline.push_back({10 + c.step * k, -20, true, {}});
      r.timeline.push_back({10 + c.step * k + 0.1, -60, false, {}});  // silence ends no turn
    }
    EXPECT_EQ(build_insights(r).tips.size(), c.tip ? 1u : 0u) << c.end << " step " << c.step;
  }

  // Two turns of 250 s: the earlier wins; its minutes are rounded down.
  Record r;
  for (double t = 65; t <= 65 + 250; t += 2.5) r.timeline.push_back({t, -20, true, {}});
  for (double t = 400; t <= 400 + 250; t += 2.5) r.timeline.push_back({t, -20, true, {}});
  const Insights in = build_insights(r);
  ASSERT_EQ(in.tips.size(), 1u);
  EXPECT_EQ(in.tips[0].detail,
            "You spoke for 4 minutes straight from 01:05. Check in with the room sooner.");
  EXPECT_EQ(in.tips[0].at, 65.0);
  EXPECT_DOUBLE_EQ(in.tips[0].priority, 250.0 / 240);
  EXPECT_EQ(in.score, std::nullopt);
}

TEST(BuildInsights, TipsOrderedByPriorityKeepStepOrderAndTopThree) {
  // fillers 0.9 (step 1), pace 2.0 (step 3), closing 1.2 (step 4), hedges 1.2 (step 5).
  Record r = transcribed(600);  // m = 10
  r.summary.duration_secs = 300;
  r.summary.avg_wpm = 110;
  r.timeline = varied_pitch(300, 260);
  for (int i = 0; i < 9; ++i) r.words.push_back(word("um", i * 10.0, true));
  for (int i = 0; i < 15; ++i) r.words.push_back(word("just", 100.0 + i));
  const Insights in = build_insights(r);
  EXPECT_EQ(titles(in), (std::vector<std::string>{"Pick up the pace a little", "Land your closing",
                                                  "Drop the hedges"}));
  // P = 7.2 + 10 + 4 + 4.5 = 25.7 even for the dropped tip.
  EXPECT_EQ(in.score, 74u);
}

TEST(BuildInsights, ScoreRoundsHalfAwayFromZero) {
  Record r = transcribed(240);                                                // m = 4
  r.summary.avg_wpm = 95;                                                     // 17.5
  for (int i = 0; i < 10; ++i) r.words.push_back(word("uh", i * 2.0, true));  // r = 2.5: 20
  EXPECT_EQ(build_insights(r).score, 63u);                                    // 100 - 37.5 = 62.5
}

}  // namespace
}  // namespace lirra
