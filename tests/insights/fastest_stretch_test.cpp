#include "insights/fastest_stretch.h"

#include <gtest/gtest.h>

#include <random>

#include "dsp/window_stats.h"
#include "insights/insights.h"

namespace lirra {
namespace {

// Every window scanned over the whole transcript, exactly as the rule reads.
std::optional<insights::Stretch> reference(const std::vector<Word>& words) {
  if (words.empty() || !(words.back().end + 5 >= 30)) return std::nullopt;
  std::optional<insights::Stretch> best;
  for (double w = 0; w + 30 <= words.back().end + 5; w += 5) {
    const auto v = words_per_minute(words, w, w + 30);
    if (v && (!best || *v > best->wpm)) best = insights::Stretch{*v, w};
  }
  return best;
}

// Slow words a second apart up to 125 s, then a fast run four a second up to 160 s.
std::vector<Word> slow_then_fast() {
  std::vector<Word> words;
  for (int i = 0; i < 125; ++i) words.push_back({"w", "w", double(i), i + 0.5, false});
  for (int i = 0; i <= 140; ++i) {
    const double t = 125 + 0.25 * i;
    words.push_back({"w", "w", t, t + 0.25, false});
  }
  return words;
}

TEST(FastestStretch, ReportsTheFirstFastestWindow) {
  const auto best = insights::fastest_stretch(slow_then_fast());
  ASSERT_TRUE(best);
  EXPECT_EQ(best->wpm, 240u);  // 121 words over 30.25 s
  EXPECT_EQ(best->start, 125.0);

  Record r;
  r.transcribed = true;
  r.summary.talk_secs = 160;
  r.words = slow_then_fast();
  const Insights in = build_insights(r);
  ASSERT_EQ(in.tips.size(), 1u);
  EXPECT_EQ(in.tips[0].title, "Slow your fastest stretch");
  EXPECT_EQ(in.tips[0].detail,
            "You hit 240 wpm around 02:05, well above the 130\u2013160 sweet spot.");
  EXPECT_EQ(in.tips[0].at, 125.0);
  EXPECT_DOUBLE_EQ(in.tips[0].priority, 80.0 / 12);
  EXPECT_EQ(in.score, 100u) << "the stretch costs no points";
}

TEST(FastestStretch, NeedsTwentyFiveSecondsAndAPaceOver170) {
  std::vector<Word> words;
  for (int i = 0; i < 100; ++i) words.push_back({"w", "w", i * 0.24, i * 0.24 + 0.2, false});
  EXPECT_EQ(insights::fastest_stretch(words), std::nullopt) << "last end 23.96 + 5 < 30";
  words.push_back({"w", "w", 24.9, 25.0, false});
  EXPECT_TRUE(insights::fastest_stretch(words));

  // 17 words, 16 gaps of 0.3125 s and a last word of 1.0 s: exactly 170 wpm, no tip; with a last
  // word of 0.96 s the pace is 171 and the tip appears.
  for (const double last : {1.0, 0.96}) {
    Record r;
    r.transcribed = true;
    for (int i = 0; i < 17; ++i) r.words.push_back({"w", "w", 20 + i * 0.3125, 0, false});
    for (Word& w : r.words) w.end = w.start + 0.1;
    r.words.back().end = r.words.back().start + last;
    EXPECT_EQ(insights::fastest_stretch(r.words)->wpm, last == 1.0 ? 170u : 171u);
    EXPECT_EQ(build_insights(r).tips.size(), last == 1.0 ? 0u : 1u);
  }
}

bool same(const std::optional<insights::Stretch>& a, const std::optional<insights::Stretch>& b) {
  if (!a || !b) return !a && !b;
  return a->wpm == b->wpm && a->start == b->start;
}

TEST(FastestStretch, MatchesTheWholeScanOnRandomTranscripts) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> gap(0.05, 0.6);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 200; ++round) {
    std::vector<Word> words;
    double t = unit(rng) * 20 - 5;  // sometimes before 0
    const int n = static_cast<int>(unit(rng) * 400);
    for (int i = 0; i < n; ++i) {
      t += unit(rng) < 0.03 ? 20 + unit(rng) * 60 : gap(rng);  // long silences now and then
      words.push_back({"w", "w", t, t + gap(rng), unit(rng) < 0.1});
    }
    if (round % 4 == 3)  // out of order: the rule still reads the list in its own order
      for (int s = 0; s < n / 10; ++s)
        std::swap(words[static_cast<std::size_t>(unit(rng) * n)],
                  words[static_cast<std::size_t>(unit(rng) * n)]);
    EXPECT_TRUE(same(insights::fastest_stretch(words), reference(words))) << "round " << round;
  }
}

TEST(FastestStretch, FarOffWordsDoNotHang) {
  std::vector<Word> words;
  for (int i = 0; i < 10; ++i) words.push_back({"w", "w", i * 0.5, i * 0.5 + 0.1, false});
  words.push_back({"w", "w", 1e300, 1e300, false});
  const auto best = insights::fastest_stretch(words);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->start, 0.0);
}

}  // namespace
}  // namespace lirra
