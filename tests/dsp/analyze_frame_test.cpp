/*
 * Tests analyze_frame on 512-sample frames at 16 kHz, so each frame lasts 0.032 s. It covers the
 * level in dB, a noise floor that creeps toward the level, the strict speech gate and margin,
 * pitch detection, talk streaks and time keeping in LiveState. Several tests step float by float
 * to find boundary inputs, so each comparison is checked exactly at its edge.
 */
#include "dsp/analyze_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/pitch.h"

namespace lirra {
namespace {

// 512 samples at 16000 Hz is 0.032 s, the frame duration every time expectation below uses.
constexpr std::size_t kFrame = 512;

// offset continues the phase across frames, so frames built as tone(hz, a, n, i * n) join into one
// unbroken sine.
std::vector<float> tone(double hz, float amplitude, std::size_t n = kFrame,
                        std::size_t offset = 0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz *
                                                     static_cast<double>(i + offset) / 16000.0));
  return out;
}

std::vector<float> constant(float v, std::size_t n = kFrame) {
  return std::vector<float>(n, v);
}

const std::vector<float> kSilence = constant(0.0f);
const std::vector<float> kVoice = tone(200, 0.5f);

TEST(AnalyzeFrame, DigitalSilence) {
  LiveState live;
  analyze_frame(live, kSilence);
  ASSERT_EQ(live.frames.size(), 1u);
  EXPECT_EQ(live.frames[0].db, -100.0f);
  EXPECT_EQ(live.noise_floor, -100.0f);
  EXPECT_FALSE(live.frames[0].speech);
  EXPECT_FALSE(live.frames[0].pitch);
  EXPECT_EQ(live.frames[0].t, 0.0);
  EXPECT_EQ(live.elapsed, 0.032);
  EXPECT_EQ(live.talk_secs, 0.0);
  EXPECT_FALSE(live.streak_start);
}

TEST(AnalyzeFrame, NonFiniteSamplesDoNotStickInTheFloor) {
  for (const float bad : {NAN, INFINITY}) {
    LiveState live;
    std::vector<float> frame = kVoice;
    frame[100] = bad;
    analyze_frame(live, frame);
    EXPECT_FALSE(live.frames[0].pitch);
    // The floor moved from -60 by the capped step of 0.032 * 10 * 0.02 dB, which shows the
    // non-finite sample did not drive it.
    EXPECT_NEAR(live.noise_floor, -60.0f + 0.032f * 0.2f, 1e-5f);
    analyze_frame(live, kVoice);
    EXPECT_TRUE(live.frames[1].speech) << bad;
    EXPECT_TRUE(live.frames[1].pitch) << bad;
  }
}

TEST(AnalyzeFrame, FullScaleSquareIsZeroDecibels) {
  std::vector<float> square(kFrame);
  // The sign flips every 40 samples, and every sample has magnitude 1, so the mean square is 1 and
  // the level is 0 dB.
  for (std::size_t i = 0; i < kFrame; ++i) square[i] = (i / 40) % 2 ? -1.0f : 1.0f;
  LiveState live;
  analyze_frame(live, square);
  EXPECT_EQ(live.frames[0].db, 0.0f);
}

// Level of a constant frame, as the analysis computes it.
float level_of(float amplitude) {
  // A fresh LiveState for each probe, so no earlier frame's state can affect the level read back.
  LiveState probe;
  analyze_frame(probe, constant(amplitude));
  return probe.frames[0].db;
}

TEST(AnalyzeFrame, SpeechGateIsStrictAtMinusFiftyDecibels) {
  // Walk the amplitude to the float whose level is exactly -50 dB.
  float a = 0.0031622776f;
  while (level_of(a) < -50.0f) a = std::nextafter(a, 1.0f);
  while (level_of(a) > -50.0f) a = std::nextafter(a, 0.0f);
  ASSERT_EQ(level_of(a), -50.0f);
  float above = a;
  while (level_of(above) <= -50.0f) above = std::nextafter(above, 1.0f);

  struct Case {
    float amplitude;
    bool speech;
  };
  // A level of exactly -50 dB is not speech, while the next float above it is. Setting the floor
  // to -100 keeps the margin from deciding either case.
  for (const Case c : {Case{a, false}, Case{above, true}}) {
    LiveState live;
    live.noise_floor = -100.0f;
    analyze_frame(live, constant(c.amplitude));
    EXPECT_EQ(live.frames[0].speech, c.speech) << live.frames[0].db;
  }
}

TEST(AnalyzeFrame, SpeechMarginIsStrictAboveTheUpdatedFloor) {
  // The floor rises by 0.032 * min(level - floor, 10) * 0.02 dB in this frame first.
  auto updated = [](float floor, float level) {
    // The float cast and operation order must match analyze_frame bit for bit, because the
    // expectations below compare the floor with EXPECT_EQ.
    return floor + static_cast<float>(0.032) * (std::min(level - floor, 10.0f) * 0.02f);
  };
  // Find a level and a floor that end exactly 12 dB apart after the update.
  std::optional<float> amplitude, floor;
  // Amplitudes are searched from 0.1, about -20 dB. For each, the floor starts near level -
  // 12.0064: the gap exceeds 10, so the rise is the capped 0.0064 and the updated gap is about 12.
  // The loop steps 64 floats up and then scans 128 down for an exact 12.
  for (float a = 0.1f; !floor && a < 0.11f; a = std::nextafter(a, 1.0f)) {
    const float level = level_of(a);
    float f = level - 12.0064f;
    for (int i = 0; i < 64; ++i) f = std::nextafter(f, 0.0f);
    for (int i = 0; i < 128 && !floor; ++i, f = std::nextafter(f, -100.0f))
      if (updated(f, level) + 12.0f == level) amplitude = a, floor = f;
  }
  ASSERT_TRUE(floor);
  const float level = level_of(*amplitude);
  float lower = *floor;
  while (updated(lower, level) + 12.0f >= level) lower = std::nextafter(lower, -100.0f);

  struct Case {
    float floor;
    bool speech;
  };
  // A gap of exactly 12 dB above the updated floor is not speech, while one just beyond it is.
  for (const Case c : {Case{*floor, false}, Case{lower, true}}) {
    LiveState live;
    live.noise_floor = c.floor;
    analyze_frame(live, constant(*amplitude));
    EXPECT_EQ(live.noise_floor, updated(c.floor, level));
    EXPECT_EQ(live.frames[0].speech, c.speech);
  }
}

TEST(AnalyzeFrame, SteadyToneStopsBeingSpeechWhenTheFloorCatchesUp) {
  // -20 dB: a sine of amplitude sqrt(0.02). The floor rises 0.2 dB/s from -60 to -32.
  const float amplitude = std::sqrt(0.02f);
  LiveState live;
  std::optional<double> stopped;
  // The loop covers 150 s, 150 * 16000 / 512 = 4687 frames. Speech should stop near 140 s, when
  // the floor has climbed 28 dB at 0.2 dB/s to -32, 12 dB under the tone.
  for (std::size_t i = 0; i < 150 * 16000 / kFrame && !stopped; ++i) {
    analyze_frame(live, tone(200, amplitude, kFrame, i * kFrame));
    if (!live.frames.back().speech) stopped = live.frames.back().t;
  }
  ASSERT_TRUE(stopped);
  EXPECT_NEAR(*stopped, 140.0, 0.5);
  EXPECT_NEAR(live.noise_floor, -32.0f, 0.05f);
  EXPECT_NEAR(live.frames.front().db, -20.0f, 0.1f);
}

TEST(AnalyzeFrame, PitchOfTones) {
  struct Case {
    const char* name;
    std::vector<float> frame;
    std::optional<float> hz;
    float tolerance;
  };
  std::vector<float> noise(kFrame);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  for (float& x : noise) x = u(rng);
  // At 500 Hz the period is 32 samples, too short for the lag range, so 64 samples gives 250 Hz.
  // At 70 Hz the period of about 228.6 lies past the top lag, so the result is near 16000 / 213,
  // about 75.1.
  const Case cases[] = {
      {"200 Hz, an 80-sample period", tone(200, 0.5f), 200.0f, 0.01f},
      {"500 Hz: twice its period is the first lag in range", tone(500, 0.5f), 250.0f, 1.0f},
      {"70 Hz: the highest lag", tone(70, 0.5f), 75.0f, 0.5f},
      {"60 Hz: no lag is strong enough", tone(60, 0.5f), std::nullopt, 0},
      {"white noise", noise, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveState live;
    analyze_frame(live, c.frame);
    const FramePoint& f = live.frames[0];
    ASSERT_TRUE(f.speech);
    ASSERT_EQ(f.pitch.has_value(), c.hz.has_value());
    if (c.hz) {
      EXPECT_NEAR(*f.pitch, *c.hz, c.tolerance);
    }
  }
  // 70 Hz sits below the range: the pitch is the top lag refined a little, about 16000 / 213.
  EXPECT_GT(*detect_pitch(tone(70, 0.5f)), 16000.0f / 213.5f);
}

TEST(AnalyzeFrame, PitchNeedsSpeechAndEnoughSamples) {
  LiveState quiet;
  quiet.noise_floor = -15.0f;  // the loud tone is then within 12 dB of the floor
  analyze_frame(quiet, kVoice);
  EXPECT_FALSE(quiet.frames[0].speech);
  EXPECT_FALSE(quiet.frames[0].pitch);

  struct Case {
    std::size_t n;
    bool pitch;
  };
  // 85 samples give no pitch and 86 do. elapsed grows by n / 16000, so a short frame counts only
  // its own length.
  for (const Case c : {Case{85, false}, Case{86, true}}) {
    LiveState live;
    // A 42-sample period: a peak inside the lags 40..43 that 86 samples allow.
    analyze_frame(live, tone(16000.0 / 42, 0.5f, c.n));
    EXPECT_TRUE(live.frames[0].speech);
    EXPECT_EQ(live.frames[0].pitch.has_value(), c.pitch) << c.n;
    EXPECT_EQ(live.elapsed, static_cast<double>(c.n) / 16000.0);
  }
}

TEST(AnalyzeFrame, TalkStreaksBreakAfterThreeSecondsOfSilence) {
  struct Case {
    int gap_frames;
    bool new_streak;
  };
  // 93 frames put the second speech frame 93 * 0.032 = 2.976 s after the first, which keeps the
  // streak. 94 frames put it 3.008 s after, which starts a new one.
  for (const Case c : {Case{93, false}, Case{94, true}}) {
    LiveState live;
    // Five silent frames place the first speech frame at 5 * 0.032 = 0.16 s.
    for (int i = 0; i < 5; ++i) analyze_frame(live, kSilence);
    analyze_frame(live, kVoice);
    ASSERT_EQ(live.streak_start, live.frames.back().t);  // the first speech frame starts one
    const double first = *live.streak_start;
    EXPECT_NEAR(first, 0.16, 1e-12);
    for (int i = 1; i < c.gap_frames; ++i) analyze_frame(live, kSilence);
    analyze_frame(live, kVoice);
    const double later = live.frames.back().t;
    EXPECT_NEAR(later - first, c.gap_frames * 0.032, 1e-9);
    EXPECT_EQ(*live.streak_start, c.new_streak ? later : first) << c.gap_frames;
    EXPECT_EQ(live.last_speech, later);
  }
}

TEST(AnalyzeFrame, ShortGapsCountAsTalking) {
  LiveState live;
  analyze_frame(live, kVoice);
  EXPECT_EQ(live.talk_secs, 0.032);
  // The silent frames starting at 0.032 through 0.288 s begin less than 0.32 s after the speech
  // frame, so each adds 0.032 s of talk.
  for (int i = 0; i < 9; ++i) analyze_frame(live, kSilence);
  EXPECT_NEAR(live.talk_secs, 0.32, 1e-12);  // the speech frame and the 9 after it
  analyze_frame(live, kSilence);             // starts 0.32 s after the speech frame
  EXPECT_NEAR(live.talk_secs, 0.32, 1e-12);
  // Silence leaves last_speech at the speech frame's time of 0.
  EXPECT_EQ(live.last_speech, 0.0);
}

TEST(AnalyzeFrame, FrameTimesFollowTheSessionClock) {
  LiveState live;
  double expected = 0;
  for (int k = 0; k < 100; ++k) {
    // Every third frame is speech, and t must still step by 0.032 each frame. Exact equality
    // requires t to be built by the same repeated addition of 0.032.
    analyze_frame(live, k % 3 ? kSilence : kVoice);
    EXPECT_EQ(live.frames.back().t, expected);
    expected += 0.032;
  }
  EXPECT_NEAR(live.frames[99].t, 99 * 0.032, 1e-12);
  EXPECT_EQ(live.elapsed, expected);
}

}  // namespace
}  // namespace lirra
