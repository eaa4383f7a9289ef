/*
 * Tests metrics_tick. It reads a LiveState and a NudgeConfig and returns the live metrics plus at
 * most one nudge. It logs each nudge it gives into the state's nudges, which is how later ticks
 * see the cooldown. States are built by hand from 32 ms frames and timed words. nudge_config turns
 * Settings into thresholds, and live_metrics_json and nudge_json are compared as exact text.
 */
#include <gtest/gtest.h>

#include "lib/metrics.h"

namespace lirra {
namespace {

constexpr double kFrame = 0.032;

// Frames of 32 ms up to now, all with the given values.
void add_frames(LiveState& s, double from, double to, float db, bool speech,
                std::optional<float> pitch) {
  // The 1e-9 stops rounding drift in t from adding a frame at `to` itself. From 0 to 40 this gives
  // 1250 frames, the last at about 39.968.
  for (double t = from; t < to - 1e-9; t += kFrame) s.frames.push_back({pitch, t, db, speech});
  s.elapsed = to;
  // Reads back(), so s must hold at least one frame here.
  if (speech) s.last_speech = s.frames.back().t;
}

Word word(double start, bool filler) {
  return {"w", "w", start, start + 0.2, filler};
}

NudgeConfig all_on() {
  Settings s;
  s.nudge_monotone = true;
  return nudge_config(s);
}

TEST(Metrics, EmptyStateBeforeAnyFrame) {
  LiveState s;
  const auto tick = metrics_tick(s, all_on());
  EXPECT_EQ(tick.metrics.level, 0.0f);
  EXPECT_FALSE(tick.metrics.speaking);
  EXPECT_FALSE(tick.metrics.pitch_spread);
  EXPECT_FALSE(tick.metrics.monotone);
  EXPECT_FALSE(tick.nudge);
  EXPECT_EQ(
      live_metrics_json(tick.metrics),
      R"({"t":0.0,"wpm":null,"fillers":0,"talk_secs":0.0,"level":0.0,"speaking":false,)"
      R"("pitch_track":[)" +
          [] {
            std::string nulls;
            // One null per pitch bucket, 60 in all, with a comma before each but the first.
            for (int i = 0; i < 60; ++i) nulls += i ? ",null" : "null";
            return nulls;
          }() +
          R"(],"pitch_spread":null,"monotone":null})");
}

TEST(Metrics, PitchTrackBucketsAndSpread) {
  LiveState s;
  add_frames(s, 0, 40, -20, true, 200.0f);
  // A single 100 Hz frame at t = 10, thirty seconds before elapsed 40; the sort then puts it back
  // in time order.
  s.frames.push_back({100.0f, 10.0, -20, true});  // exactly now - 30 after the next line
  std::sort(s.frames.begin(), s.frames.end(), [](auto& a, auto& b) { return a.t < b.t; });
  s.elapsed = 40;
  const auto m = metrics_tick(s, all_on()).metrics;
  ASSERT_TRUE(m.pitch_track[0]);
  ASSERT_TRUE(m.pitch_spread);
  EXPECT_EQ(*m.pitch_spread, 0.0f);
  EXPECT_EQ(m.monotone, true);
  // The spread stays 0 and monotone stays true even with that lone 100 Hz frame in the state.
  EXPECT_FLOAT_EQ(*m.pitch_track[59], 12.0f);  // 200 Hz is one octave over 100 Hz
  // A speech level of -20 dB is expected to map to 0.8.
  EXPECT_NEAR(m.level, 0.8f, 1e-6);
}

TEST(Metrics, FewVoicedFramesGiveNoSpread) {
  LiveState s;
  add_frames(s, 0, 30, -20, true, std::nullopt);
  // From 0 to 30 s there are 938 frames. Every sixth one, at indices 0 to 888, gets a pitch, and
  // those 149 voiced frames are still too few for a spread.
  for (int i = 0; i < 149; ++i) s.frames[static_cast<std::size_t>(i) * 6].pitch = 150.0f;
  EXPECT_FALSE(metrics_tick(s, all_on()).metrics.pitch_spread);
}

TEST(Metrics, NudgeSelectionRules) {
  struct Case {
    const char* name;
    std::function<void(LiveState&, Settings&)> setup;
    std::optional<NudgeKind> expected;
    const char* body;
  };
  // Adds n filler words one second apart, starting 59 s before now, so all of them fall inside a
  // one-minute window.
  auto fillers = [](LiveState& s, int n, double now) {
    for (int i = 0; i < n; ++i) s.words.push_back(word(now - 59 + i, true));
  };
  const Case cases[] = {
      {"three fillers", [&](LiveState& s, Settings&) { fillers(s, 3, s.elapsed); },
       NudgeKind::Fillers, "3 filler words in the last minute. Silence sounds confident."},
      {"filler exactly 60 s ago is out",
       [&](LiveState& s, Settings&) {
         // There are two fillers inside the window plus one exactly 60 s back. No nudge means the
         // minute's edge is excluded and three fillers are needed.
         fillers(s, 2, s.elapsed);
         s.words.insert(s.words.begin(), word(s.elapsed - 60, true));
       },
       std::nullopt, ""},
      {"streak of 240 s is not too long",
       [](LiveState& s, Settings&) { s.streak_start = s.elapsed - 240; }, std::nullopt, ""},
      {"streak of 240.1 s", [](LiveState& s, Settings&) { s.streak_start = s.elapsed - 240.1; },
       NudgeKind::TalkingTooLong, "You've been talking for 4 minutes."},
      {"streak already nudged",
       [](LiveState& s, Settings&) {
         s.streak_start = s.elapsed - 300;
         s.nudged_streak = s.streak_start;
       },
       std::nullopt, ""},
      {"pace cooling down lets fillers through",
       [&](LiveState& s, Settings&) {
         // 120 words 0.24 s apart over the last 29 s, roughly 240 per minute, above both pace
         // limits in ConfigFromFrequency. The pace nudge from 10 s ago blocks pace, so fillers are
         // chosen.
         for (int i = 0; i < 120; ++i) s.words.push_back(word(s.elapsed - 29 + i * 0.24, false));
         s.nudges.push_back({NudgeKind::Pace, s.elapsed - 10});
         fillers(s, 3, s.elapsed);
       },
       NudgeKind::Fillers, nullptr},
      {"pace",
       [&](LiveState& s, Settings&) {
         for (int i = 0; i < 120; ++i) s.words.push_back(word(s.elapsed - 29 + i * 0.24, false));
       },
       NudgeKind::Pace, nullptr},
      {"pace switched off",
       [&](LiveState& s, Settings& set) {
         set.nudge_pace = false;
         for (int i = 0; i < 120; ++i) s.words.push_back(word(s.elapsed - 29 + i * 0.24, false));
       },
       std::nullopt, ""},
      {"cooldown exactly elapsed passes",
       [&](LiveState& s, Settings&) {
         fillers(s, 3, s.elapsed);
         // Under default settings, a filler nudge exactly 90 s old no longer blocks a new one.
         s.nudges.push_back({NudgeKind::Fillers, s.elapsed - 90});
       },
       NudgeKind::Fillers, nullptr},
      {"rarely stretches the cooldown",
       [&](LiveState& s, Settings& set) {
         set.frequency = "rarely";
         fillers(s, 3, s.elapsed);
         // Under "rarely", a filler nudge 200 s old still blocks a new one.
         s.nudges.push_back({NudgeKind::Fillers, s.elapsed - 200});
       },
       std::nullopt, ""},
  };
  // Each case starts from 100 s of speech at -20 dB with no pitch, so elapsed is 100.
  for (const Case& c : cases) {
    LiveState s;
    add_frames(s, 0, 100, -20, true, std::nullopt);
    Settings set;
    c.setup(s, set);
    const auto tick = metrics_tick(s, nudge_config(set));
    ASSERT_EQ(tick.nudge.has_value(), c.expected.has_value()) << c.name;
    if (!c.expected) continue;
    EXPECT_EQ(tick.nudge->kind, *c.expected) << c.name;
    if (c.body) {
      EXPECT_EQ(tick.nudge->body, c.body) << c.name;
    }
    // After the tick the log holds one entry of the chosen kind, even in cases that already had
    // one, and the newest entry carries the current time.
    const auto logged = std::count_if(s.nudges.begin(), s.nudges.end(),
                                      [&](auto& e) { return e.kind == *c.expected; });
    EXPECT_EQ(logged, 1) << c.name << ": one entry per kind";
    EXPECT_EQ(s.nudges.back().t, s.elapsed);
  }
}

TEST(Metrics, TooQuietFiresWithEveryNudgeOff) {
  LiveState s;
  add_frames(s, 0, 10, -50, true, std::nullopt);
  Settings off;
  // All four nudge toggles are off, yet speech at -50 dB still gives too_quiet.
  off.nudge_pace = off.nudge_fillers = off.nudge_monotone = off.nudge_talking_too_long = false;
  const auto tick = metrics_tick(s, nudge_config(off));
  ASSERT_TRUE(tick.nudge);
  EXPECT_EQ(
      nudge_json(*tick.nudge),
      R"({"kind":"too_quiet","title":"Speak up a little","body":"Your mic is barely picking you up, so the transcript may miss words."})");
  // The first tick logged its nudge into s, so a tick right after is inside that nudge's cooldown.
  EXPECT_FALSE(metrics_tick(s, nudge_config(off)).nudge) << "cooling down";
}

TEST(Metrics, ConfigFromFrequency) {
  Settings s;
  s.frequency = "sometimes";
  // The frequency sets both the pace limit and the cooldown scale.
  EXPECT_EQ(nudge_config(s).pace_limit_wpm, 175u);
  EXPECT_EQ(nudge_config(s).cooldown_factor, 1.0);
  s.frequency = "every_time";
  EXPECT_EQ(nudge_config(s).pace_limit_wpm, 170u);
  EXPECT_EQ(nudge_config(s).cooldown_factor, 0.5);
}

}  // namespace
}  // namespace lirra
