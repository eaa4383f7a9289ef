/*
 * Tests the pure builders of a session: the timeline made from analysed frames, the summary and
 * record made from a live state, and the JSON replies to start and stop.
 */
#include <gtest/gtest.h>

#include "lib/session_record.h"

namespace lirra {
namespace {

TEST(SessionRecord, TimelineGroupsOfThree) {
  std::vector<FramePoint> frames;
  const std::optional<float> pitches[] = {200.0f,       211.0f,       std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, 99.5f};
  for (int i = 0; i < 7; ++i) {
    // Seven frames 0.032 s apart give three groups (3, 3, 1); only frame 4 is speech, and frames 3
    // to 6 have louder levels.
    frames.push_back({pitches[i], i * 0.032, i < 3 ? -40.5f : -30.0f - i, i == 4});
  }
  const auto tl = build_timeline(frames);
  ASSERT_EQ(tl.size(), 3u);
  EXPECT_EQ(tl[0].t, 0.0);
  // Level and time look rounded: -40.5 gives -41, 0.096 gives 0.1 and 0.192 gives 0.19.
  EXPECT_EQ(tl[0].db, -41.0f);
  // Voiced pitches are averaged and missing ones skipped: (200 + 211) / 2 = 205.5 becomes 206.
  EXPECT_EQ(tl[0].pitch, 206.0f);
  EXPECT_FALSE(tl[0].speech);
  EXPECT_EQ(tl[1].t, 0.1);
  EXPECT_FALSE(tl[1].pitch);
  EXPECT_TRUE(tl[1].speech);
  EXPECT_EQ(tl[2].t, 0.19);
  EXPECT_EQ(tl[2].db, -36.0f);
  EXPECT_EQ(tl[2].pitch, 100.0f);
  EXPECT_TRUE(build_timeline({}).empty());
}

TEST(SessionRecord, SummaryOfAnEmptyAndAFullSession) {
  LiveState empty;
  empty.started_at = 1700000000;
  // The identifier names the files; the start stays the real one when that second was taken.
  const Record r = build_record("1700000002", empty, true);
  EXPECT_EQ(r.id, "1700000002");
  EXPECT_EQ(r.summary.started_at, 1700000000u);
  EXPECT_TRUE(r.has_audio);
  EXPECT_FALSE(r.title);
  EXPECT_EQ(r.summary.duration_secs, 0.0);
  EXPECT_EQ(r.summary.fillers_per_min, 0.0);
  EXPECT_FALSE(r.summary.avg_wpm);
  EXPECT_FALSE(r.summary.pitch_spread);

  LiveState s;
  s.transcribing = true;
  s.elapsed = 120;
  s.talk_secs = 0;
  s.words = {{"um", "Um,", 1, 1.2, true}, {"hi", "hi", 2, 2.3, false}};
  for (int i = 0; i < 149; ++i) s.frames.push_back({150.0f, i * 0.032, -20, true});
  Summary sum = build_summary(s);
  // Only the non-filler word counts as a word.
  EXPECT_EQ(sum.words, 1u);
  EXPECT_EQ(sum.fillers, 1u);
  EXPECT_EQ(sum.fillers_per_min, 0.0) << "no talk time, no rate";
  // The pitch spread needs 150 voiced frames; with 150 equal pitches it is 0.
  EXPECT_FALSE(sum.pitch_spread) << "149 voiced frames are too few";
  s.frames.push_back({150.0f, 149 * 0.032, -20, true});
  s.talk_secs = 30;
  sum = build_summary(s);
  EXPECT_EQ(sum.pitch_spread, 0.0f);
  // One filler in 30 s of talk is 2 per minute.
  EXPECT_EQ(sum.fillers_per_min, 2.0);
  EXPECT_TRUE(build_record("1", s, false).transcribed);
}

TEST(SessionRecord, Replies) {
  EXPECT_EQ(start_reply_json("Test \"Mic\"", true),
            R"({"device":"Test \"Mic\"","transcribing":true})");
  Summary s;
  s.started_at = 5;
  EXPECT_EQ(stop_reply_json("5", s),
            R"({"id":"5","summary":{"started_at":5,"duration_secs":0.0,"talk_secs":0.0,"words":0,)"
            R"("fillers":0,"fillers_per_min":0.0,"avg_wpm":null,"pitch_spread":null}})");
}

}  // namespace
}  // namespace lirra
