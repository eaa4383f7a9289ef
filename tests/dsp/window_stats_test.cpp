/*
 * Checks the per-window statistics against inputs whose answers are worked out by hand. A table of
 * cases pins the rules of words_per_minute: at least five non-filler words starting inside [t0,
 * t1], gaps counted at most 1 s, a last word counted at least 0.1 s, a span of at least 3 s, and
 * halves rounded up. pitch_semitones is checked on timeline points and on frames, median on odd,
 * even and longer inputs, and robust_spread as a scaled median absolute deviation.
 */
#include "dsp/window_stats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirra {
namespace {

// count words starting at first, first + step, ...; the last lasts last_len seconds, the others
// 0.2 s.
std::vector<Word> evenly_spaced(int count, double first, double step, double last_len) {
  std::vector<Word> out;
  for (int i = 0; i < count; ++i) {
    const double start = first + step * i;
    const double len = i + 1 == count ? last_len : 0.2;
    out.push_back({"w", "w", start, start + len, false});
  }
  return out;
}

TEST(WordsPerMinute, Cases) {
  struct Case {
    const char* name;
    std::vector<Word> words;
    double t0, t1;
    std::optional<std::uint32_t> expected;
  };
  std::vector<Word> with_fillers = evenly_spaced(6, 0, 1, 0.5);
  with_fillers[1].filler = true;
  with_fillers[4].filler = true;
  std::vector<Word> zero_length_last = evenly_spaced(5, 0, 1, 0.0);  // span 4.1
  std::vector<Word> early = evenly_spaced(6, 0, 1, 0.5);
  // Gaps 0.5 + 0.5 + 1 + 0.75 and a last word of 0.25 s (or 0.125 s): spans 3.0 and 2.875.
  auto uneven = [](double last_len) {
    std::vector<Word> w;
    for (double start : {0.0, 0.5, 1.0, 2.0, 2.75})
      w.push_back({"w", "w", start, start + 0.2, false});
    w.back().end = w.back().start + last_len;
    return w;
  };
  early[0] = {"w", "w", -0.5, 0.5, false};  // starts before t0 though it ends inside
  std::vector<Word> nan_end = evenly_spaced(5, 0, 1, 0.0);
  nan_end.back().end = NAN;
  // Gaps of -inf, 1, 1, 1 and a last word lasting +inf: a NaN span.
  const double inf = INFINITY;
  std::vector<Word> nan_span = evenly_spaced(5, 0, 1, inf);
  nan_span.front().start = inf;
  // Worked spans: 1 s apart gives 4 gaps of 1 s plus the last 0.5 s, so 4.5 s, and 5 / 4.5 * 60 =
  // 66.7 rounds to 67. At 0.875 s apart, 8 * 0.875 + 1 = 8 s and 9 / 8 * 60 = 67.5. The 2.5 s and
  // 2.875 s spans fall under 3 s.
  const Case cases[] = {
      {"four words", evenly_spaced(4, 0, 0.1, 0.5), 0, 100, std::nullopt},
      {"1 s apart", evenly_spaced(5, 0, 1, 0.5), 0, 100, 67},
      {"10 s apart: gaps count 1 s", evenly_spaced(5, 0, 10, 0.5), 0, 100, 67},
      {"0.5 s apart: span 2.5 s", evenly_spaced(5, 0, 0.5, 0.5), 0, 100, std::nullopt},
      {"two of six are fillers", with_fillers, 0, 100, std::nullopt},
      {"words at t0 and at t1 are taken", evenly_spaced(5, 10, 1, 0.5), 10, 14, 67},
      {"word at t1 + epsilon is not", evenly_spaced(5, 10, 1, 0.5), 10, 13.999, std::nullopt},
      {"started before t0", early, 0, 100, 67},  // the five from 1 s on: 4 + 0.5
      {"last word of zero length counts 0.1 s", zero_length_last, 0, 100, 73},  // 5/4.1*60
      {"67.5 rounds up", evenly_spaced(9, 0, 0.875, 1.0), 0, 100, 68},
      {"span of exactly 3 s", uneven(0.25), 0, 100, 100},
      {"span just under 3 s", uneven(0.125), 0, 100, std::nullopt},
      {"empty", {}, 0, 100, std::nullopt},
      {"last word ending at NaN counts 0.1 s", nan_end, 0, 100, 73},
      {"NaN span", nan_span, 0, inf, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(words_per_minute(c.words, c.t0, c.t1), c.expected) << c.name;
}

TEST(PitchSemitones, WindowAndVoicing) {
  std::vector<TimelinePoint> timeline = {
      {0.0, -30, true, 100.0f}, {1.0, -30, true, std::nullopt}, {2.0, -30, true, 200.0f},
      {3.0, -30, true, 50.0f},  {4.0, -30, true, 150.0f},
  };
  // Semitones are taken against 100 Hz as 12 * log2(hz / 100), and both window ends are inclusive:
  // the point at 3 s is in [0, 3], while the one without a pitch is left out.
  EXPECT_EQ(pitch_semitones(timeline, 0, 3), (std::vector<float>{0.0f, 12.0f, -12.0f}));
  const float expected_150 = 12.0f * std::log2(1.5f);
  EXPECT_EQ(pitch_semitones(timeline, 3.5, 4), (std::vector<float>{expected_150}));
  EXPECT_TRUE(pitch_semitones(timeline, 0.5, 1.5).empty()) << "only an unvoiced point";
  EXPECT_TRUE(pitch_semitones(timeline, 10, 20).empty());

  // The frame without a pitch gives no value, so only the 200 Hz frame yields 12.
  std::vector<FramePoint> frames = {{200.0f, 0.032, -20, true}, {std::nullopt, 0.064, -20, false}};
  EXPECT_EQ(pitch_semitones(frames, 0, 1), (std::vector<float>{12.0f}));
}

TEST(MedianAndSpread, Cases) {
  EXPECT_EQ(median(std::vector<float>{3, 1, 2}), 2.0f);
  EXPECT_EQ(median(std::vector<float>{4, 1, 3, 2}), 2.5f);
  EXPECT_EQ(median(std::vector<float>{7}), 7.0f);
  std::vector<float> many;
  // 17 and 41 are coprime, so (i * 17) % 41 takes every value from 0 to 40 once, giving a median
  // of 20.
  for (int i = 0; i < 41; ++i) many.push_back(static_cast<float>((i * 17) % 41));
  EXPECT_EQ(median(many), 20.0f) << "the general sort past 20 values";
  many.pop_back();  // drops 24: the middle pair of 40 values is 19 and 20
  EXPECT_EQ(median(many), 19.5f);

  // Fewer than three values give no spread; otherwise it is the median absolute deviation times
  // 1.4826. For {0, 0, 12} the deviations are 0, 0, 12 with a median of 0, while {0, 12, 24} has
  // 12, 0, 12 and gives 17.7912.
  EXPECT_EQ(robust_spread(std::vector<float>{1, 2}), std::nullopt);
  EXPECT_EQ(robust_spread(std::vector<float>{0, 0, 12}), 0.0f);
  EXPECT_EQ(robust_spread(std::vector<float>{0, 12, 24}), 12.0f * 1.4826f);
  EXPECT_NEAR(*robust_spread(std::vector<float>{0, 12, 24}), 17.7912f, 1e-5);

  const std::vector<float> input = {5, 1, 4};
  (void)robust_spread(input);
  EXPECT_EQ(input, (std::vector<float>{5, 1, 4})) << "inputs stay unchanged";
}

}  // namespace
}  // namespace lirra
