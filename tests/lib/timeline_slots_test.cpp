/*
 * Tests loudest_per_slot, which splits a session's duration into equal parts and keeps the loudest
 * timeline point of each part. It runs small cases first, then a 90-minute timeline whose thinned
 * points must draw the same 140 bars as the full one.
 */
#include "lib/timeline_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lirra {
namespace {

TimelinePoint at(double t, float db) {
  // The third field is true only for levels above -50 db.
  return {t, db, db > -50, std::nullopt};
}

std::vector<double> times(const std::vector<TimelinePoint>& points) {
  std::vector<double> out;
  for (const TimelinePoint& p : points) out.push_back(p.t);
  return out;
}

TEST(LoudestPerSlot, KeepsTheLoudestPointOfEachPart) {
  struct Case {
    const char* name;
    std::vector<TimelinePoint> timeline;
    double duration;
    std::uint32_t slots;
    std::vector<double> kept;
  };
  // In the second case, 10 s over 4 parts gives 2.5 s each. Point 1 wins 0 to 2.5, 6 beats 7.4 in
  // 5 to 7.5, 2.5 to 5 is empty, and 9.9 stands alone.
  const Case cases[] = {
      {"no points", {}, 10, 4, {}},
      {"one loudest point a part, in time order; an empty part keeps none",
       {at(0, -40), at(1, -30), at(2, -35), at(6, -20), at(7.4, -25), at(9.9, -60)},
       10,
       4,
       {1, 6, 9.9}},
      {"the first of equal levels", {at(0, -30), at(1, -30), at(2, -31)}, 10, 2, {0}},
      {"at or past the end: the last part; before 0: none",
       {at(-1, 0), at(9, -50), at(10, -40), at(25, -45)},
       10,
       2,
       {10}},
      {"a session under a second is spread over one second",
       {at(0.1, -30), at(0.6, -30)},
       0.2,
       2,
       {0.1, 0.6}},
      {"no parts, no points", {at(1, -30)}, 10, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(times(loudest_per_slot(c.timeline, c.duration, c.slots)), c.kept) << c.name;
}

// What the strip draws from a timeline: the loudest db of each of its 140 parts.
std::vector<float> bars(const std::vector<TimelinePoint>& timeline, double duration) {
  // Parts with no point stay at -70, and a point at or past the end is clamped into part 139.
  std::vector<float> out(140, -70);
  for (const TimelinePoint& p : timeline) {
    const auto slot = static_cast<std::size_t>(std::min(139.0, std::floor(p.t / duration * 140)));
    out[slot] = std::max(out[slot], p.db);
  }
  return out;
}

TEST(LoudestPerSlot, ALongSessionKeepsTheStripsBars) {
  // 90 minutes at a point per 96 ms, the times as the record stores them (two decimals).
  std::vector<TimelinePoint> timeline;
  const double duration = 5400;
  // 56250 points; rounding i × 9.6 and dividing by 100 gives times with two decimals.
  for (int i = 0; i * 0.096 < duration; i++) {
    const double t = std::round(i * 9.6) / 100;
    timeline.push_back(at(t, static_cast<float>(std::round(-32 + 6 * std::sin(3.1 * t)))));
  }
  const auto cut = loudest_per_slot(timeline, duration, 140);
  EXPECT_EQ(cut.size(), 140u);
  EXPECT_EQ(bars(cut, duration), bars(timeline, duration));
}

}  // namespace
}  // namespace lirra
