/*
 * Tests listing and reading saved sessions: which files in the sessions folder count as records,
 * how the list is ordered, how the previous score is found and what JSON the replies hold. Records
 * are written directly with serialize_record under chosen file names, so the tests control what
 * the folder contains. The results are checked through list_records, list_sessions, session_detail
 * and get_session. Each query reads the folder as it is at that moment, so adding, removing or
 * rewriting a file changes the next answer.
 */
#include "lib/session_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/scored_records.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

using testing::scored;
using testing::untranscribed;

class SessionListing : public testing::TempDataHome {
 protected:
  // Writes a serialized record under any file name, creating the folder first, so badly named or
  // nested files can be planted too.
  void put(const std::string& name, const Record& r) {
    fs::create_directories(sessions());
    write_text(sessions() / name, serialize_record(r));
  }
  // Returns the listed ids in list order; a failed list is reported and gives an empty vector.
  std::vector<std::string> listed_ids() {
    auto items = list_records();
    EXPECT_TRUE(items.ok()) << items.error();
    std::vector<std::string> ids;
    if (items)
      for (const SessionListItem& i : *items) ids.push_back(i.id);
    return ids;
  }
};

TEST_F(SessionListing, EmptyOrNewFolderGivesEmptyList) {
  // The first call creates the missing folder; both calls give an empty JSON array.
  EXPECT_EQ(*list_sessions(), "[]");
  EXPECT_TRUE(fs::is_directory(sessions()));
  EXPECT_EQ(*list_sessions(), "[]");
}

TEST_F(SessionListing, OnlyRecordFilesNamedByIdsAreListed) {
  put("123.json", scored(123, 130));
  write_text(sessions() / "123.wav", "RIFF");
  put("notes.json", scored(50, 130));             // not a session id
  put("x.JSON", scored(51, 130));                 // extension not exactly "json"
  put(".json", scored(52, 130));                  // its only dot leads: no extension
  put("125.json.tmp", scored(53, 130));           // a leftover of a replacement
  fs::create_directory(sessions() / "124.json");  // cannot be read as a file
  // A record cut to 40 bytes does not parse, so it is left out of the list, as is the empty
  // 127.json.
  write_text(sessions() / "126.json", serialize_record(scored(126, 130)).substr(0, 40));
  write_text(sessions() / "127.json", "");
  fs::create_directory(sessions() / "nested");
  put("nested/128.json", scored(128, 130));  // the folder is not searched deeper

  auto items = list_records();
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  // has_audio is true because 123.wav sits beside the record; the other values come from
  // scored(123, 130).
  EXPECT_EQ((*items)[0], (SessionListItem{"123", std::nullopt, 123, 10, 8, 130, 0, 0, 100, true}));
}

TEST_F(SessionListing, IdComesFromTheFileName) {
  Record other = scored(500, 130);
  other.id = "999";
  put("500.json", other);
  other.id = "";
  put("501.json", other);
  std::vector<std::string> ids = listed_ids();
  std::sort(ids.begin(), ids.end());
  // The id in the file is ignored, whether it names another session or is empty; the file name
  // decides.
  EXPECT_EQ(ids, (std::vector<std::string>{"500", "501"}));
  EXPECT_EQ(session_detail("500")->record.id, "500");
}

TEST_F(SessionListing, NewestFirstAndEqualTimesKeepListingOrder) {
  for (std::uint64_t id = 10; id < 22; ++id) {
    Record r = scored(id, 130);
    // Start time 7 is older than every other start (10 or more), so 12, 15, 18 and 21 come last.
    r.summary.started_at = id % 3 == 0 ? 7 : id;  // 12, 15, 18, 21 share one start time
    put(std::to_string(id) + ".json", r);
  }
  std::vector<std::string> shared;  // in the order the folder lists them
  for (const auto& e : fs::directory_iterator(sessions())) {
    const std::string id = e.path().stem().string();
    if (std::stoi(id) % 3 == 0) shared.push_back(id);
  }
  std::vector<std::string> expected = {"20", "19", "17", "16", "14", "13", "11", "10"};
  // Sessions with equal starts keep the folder's own listing order, so the expected order is read
  // from directory_iterator.
  expected.insert(expected.end(), shared.begin(), shared.end());
  EXPECT_EQ(listed_ids(), expected);
}

TEST_F(SessionListing, PreviousScoreSkipsUnscoredAndSameStart) {
  put("100.json", scored(100, 90, 5));  // score 70
  put("200.json", untranscribed(200));
  put("300.json", scored(300, 130));
  Record same_start = scored(300, 100);
  same_start.id = "301";
  put("301.json", same_start);  // started at 300 too: not "before" 300

  auto detail = session_detail("300");
  ASSERT_TRUE(detail.ok()) << detail.error();
  // The previous score comes from the latest scored record that started strictly before: 200 has
  // no score, so 100's 70 is used.
  EXPECT_EQ(detail->previous_score, 70u);
  EXPECT_EQ(detail->insights.score, 100u);
  EXPECT_EQ(session_detail("301")->previous_score, 70u);
  EXPECT_EQ(session_detail("100")->previous_score, std::nullopt);
  // An unscored session still gets a previous score; only its own score is null.
  EXPECT_EQ(session_detail("200")->previous_score, 70u);
  EXPECT_EQ(session_detail("200")->insights.score, std::nullopt);
}

TEST_F(SessionListing, PreviousScoreFollowsEveryChange) {
  put("100.json", scored(100, 90, 5));  // score 70
  put("300.json", scored(300, 130));
  EXPECT_EQ(session_detail("300")->previous_score, 70u);
  put("200.json", scored(200, 100));  // score 85
  // The newer 200.json, which started before 300, now gives the previous score; removing it brings
  // 70 back, and making 100 unscored leaves none.
  EXPECT_EQ(session_detail("300")->previous_score, 85u);
  fs::remove(sessions() / "200.json");
  EXPECT_EQ(session_detail("300")->previous_score, 70u);
  put("100.json", untranscribed(100));
  EXPECT_EQ(session_detail("300")->previous_score, std::nullopt);
}

TEST_F(SessionListing, JsonForms) {
  Record r = scored(1700000000, 150);
  r.title = "Stand-up";
  r.summary.fillers = 2;
  r.summary.fillers_per_min = 1.5;
  r.words = {{"hi", "Hi.", 0.5, 0.75, false}};
  put("1700000000.json", r);
  write_text(sessions() / "1700000000.wav", "");
  // Durations are always written with a decimal point (10.0), and has_audio reflects the empty
  // .wav beside the record.
  EXPECT_EQ(*list_sessions(),
            "[{\"id\":\"1700000000\",\"title\":\"Stand-up\",\"started_at\":1700000000,"
            "\"duration_secs\":10.0,\"talk_secs\":8.0,\"avg_wpm\":150,\"fillers\":2,"
            "\"fillers_per_min\":1.5,\"score\":100,\"has_audio\":true}]");

  r.has_audio = true;  // as load_record gives it
  const std::string record_json = serialize_record(r);
  // The detail reply wraps the record exactly as serialize_record writes it, adds the insights and
  // ends with previous_score.
  EXPECT_EQ(*get_session("1700000000"),
            "{\"record\":" + record_json +
                ",\"insights\":{\"score\":100,\"tips\":[],\"strengths\":[\"Pace sat in the ideal "
                "range at 150 wpm.\"]},\"previous_score\":null}");

  put("5.json", untranscribed(5));
  EXPECT_EQ(*list_sessions(),
            "[{\"id\":\"1700000000\",\"title\":\"Stand-up\",\"started_at\":1700000000,"
            "\"duration_secs\":10.0,\"talk_secs\":8.0,\"avg_wpm\":150,\"fillers\":2,"
            "\"fillers_per_min\":1.5,\"score\":100,\"has_audio\":true},"
            "{\"id\":\"5\",\"title\":null,\"started_at\":5,\"duration_secs\":0.0,\"talk_secs\":0.0,"
            "\"avg_wpm\":null,\"fillers\":0,\"fillers_per_min\":0.0,\"score\":null,"
            "\"has_audio\":false}]");
}

TEST_F(SessionListing, TimelineCutToTheStripsParts) {
  Record r = scored(1700000000, 150);
  // The points at 0.5 s and 1 s fall in the first of the two parts; the point at 6 s is alone in
  // its part.
  r.timeline = {{0.5, -40, true, 120}, {1, -30, true, 130}, {6, -58, false, std::nullopt}};
  put("1700000000.json", r);
  const auto whole = get_session("1700000000");
  const auto cut = get_session("1700000000", 2);
  ASSERT_TRUE(whole.ok() && cut.ok());
  // Of the first part's two points the louder stays; nothing else of the reply changes.
  std::string expected = *whole;
  const std::string quieter = R"({"t":0.5,"db":-40.0,"speech":true,"pitch":120.0},)";
  ASSERT_NE(expected.find(quieter), std::string::npos) << expected;
  expected.erase(expected.find(quieter), quieter.size());
  EXPECT_EQ(*cut, expected);
}

TEST_F(SessionListing, Errors) {
  put("7.json", scored(7, 130));
  write_text(sessions() / "8.json", "{\"version\":1}");
  EXPECT_EQ(get_session("9").error(), "Session not found.");
  EXPECT_EQ(get_session("x9").error(), "Invalid session id.");
  EXPECT_EQ(get_session("").error(), "Invalid session id.");
  const auto broken = get_session("8");
  ASSERT_FALSE(broken.ok());
  // A record missing fields fails with the parser's text, while the list just leaves it out.
  EXPECT_NE(broken.error().find("missing field"), std::string::npos) << broken.error();
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"7"})) << "a broken file never fails the list";

  // A file where the session folder should be: the list itself fails.
  fs::remove_all(sessions());
  // A plain file where the folder should be makes the list fail with the system's error text.
  write_text(sessions(), "x");
  const auto list = list_sessions();
  ASSERT_FALSE(list.ok());
  EXPECT_NE(list.error().find(" (os error "), std::string::npos) << list.error();
}

}  // namespace
}  // namespace lirra
