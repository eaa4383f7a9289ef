/*
 * Tests the session file commands against temporary data folders and a fake app that records
 * window calls and emitted events. Each test works on files in sessions() or app_folder()
 * directly, then checks what is left on disk and which events were sent. open_main shows,
 * unminimizes and focuses the main window before it navigates. Renames and deletes announce a
 * change only when they succeed. delete_all_data empties the sessions folder, even behind a link,
 * but keeps the files of the running session ids it is given and the settings and crash files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "lib/session_files.h"
#include "lib/session_list.h"
#include "store/files.h"
#include "store/record_store.h"
#include "support/fake_app.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using testing::EmittedEvent;
using testing::FakeApp;
using SessionFiles = testing::TempDataHome;

// Writes n bytes of 'x' and replaces any earlier content, so a test sets exact sizes for
// storage_usage to add up.
void write_bytes(const fs::path& p, std::size_t n) {
  std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

// Saves a minimal record and checks that the save worked; started_at 1 gives it a start time, and
// the returned copy is the one built here, not one read back.
Record stored_record(const std::string& id) {
  Record r;
  r.id = id;
  r.summary.started_at = 1;
  EXPECT_TRUE(save_record(r).ok());
  return r;
}

// The change notice: its empty first field differs from the "main" field of the navigate events,
// and its payload is JSON null.
const EmittedEvent kChanged{"", "lirra://sessions-changed", "null"};

TEST_F(SessionFiles, OpenMainShowsFocusesAndNavigates) {
  FakeApp app;
  // With no main window the call fails and nothing is emitted.
  EXPECT_EQ(open_main(app, "history", std::nullopt).error(), "No main window.");
  EXPECT_TRUE(app.events().empty());
  auto main = app.add_window("main");
  ASSERT_TRUE(open_main(app, "history", std::nullopt).ok());
  ASSERT_TRUE(open_main(app, "report", std::string("17\"00")).ok());
  // Each successful call runs show, unminimize, set_focus in that order, so two calls give the
  // triple twice.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "unminimize", "set_focus", "show",
                                                   "unminimize", "set_focus"}));
  // The view and id go into JSON: a missing id becomes null, and the quote in 17"00 is escaped.
  EXPECT_EQ(app.events(), (std::vector<EmittedEvent>{
                              {"main", "lirra://navigate", R"({"view":"history","id":null})"},
                              {"main", "lirra://navigate", R"({"view":"report","id":"17\"00"})"}}));
}

TEST_F(SessionFiles, StorageUsageCountsOnlyWhatTheHistoryShows) {
  EXPECT_EQ(storage_usage(), 0u);
  write_bytes(sessions() / "1.json", 1000);
  write_bytes(sessions() / "1.wav", 3000);
  fs::create_directory(sessions() / "sub");
  write_bytes(sessions() / "sub" / "big.wav", 5000);
  // Not (yet) a session of the history: a recording without its record, a running session's
  // checkpoint, a save's temporary.
  write_bytes(sessions() / "2.wav", 7000);
  write_bytes(sessions() / "3.live", 68);
  write_bytes(sessions() / "3.journal", 500);
  write_bytes(sessions() / "1.json.tmp", 50);
  // Only 1.json (1000) and 1.wav (3000) count, 4000 in all: the subfolder, the .wav with no .json,
  // the .live and .journal pair and the .tmp are skipped.
  EXPECT_EQ(storage_usage(), 4000u);
}

TEST_F(SessionFiles, ReadRecording) {
  // A digit-only id is required; "12a" is rejected before any file is looked for.
  EXPECT_EQ(read_recording("12a").error(), "Invalid session id.");
  EXPECT_EQ(read_recording("12").error(), "No recording for this session.");
  std::ofstream(sessions() / "12.wav", std::ios::binary) << std::string("RIFF\0\x01", 6);
  // The bytes come back raw, embedded NUL included.
  EXPECT_EQ(*read_recording("12"), std::string("RIFF\0\x01", 6));
}

TEST_F(SessionFiles, RenameTrimsCutsAndAnnounces) {
  std::string e100;
  // 100 two-byte UTF-8 sequences, 200 bytes in all.
  for (int i = 0; i < 100; ++i) e100 += "\xc3\xa9";
  struct Case {
    std::string title;
    std::optional<std::string> stored;
  };
  // Titles are trimmed; only blanks store no title; a cut keeps 80 characters: 160 of e100's
  // bytes, or 79 'a's and the space.
  const Case cases[] = {
      {"  Weekly sync  ", "Weekly sync"},
      {"   \t\xe2\x80\x83", std::nullopt},
      {e100, e100.substr(0, 160)},
      {std::string(79, 'a') + " tail", std::string(79, 'a') + " "},
  };
  FakeApp app;
  stored_record("5");
  for (const Case& c : cases) {
    ASSERT_TRUE(rename_session(app, "5", c.title).ok());
    EXPECT_EQ(load_record("5")->title, c.stored) << c.title;
  }
  // One event per successful rename, even when the stored title does not change.
  EXPECT_EQ(app.events().size(), std::size(cases));
  EXPECT_EQ(rename_session(app, "6", "x").error(), "Session not found.");
  EXPECT_EQ(app.events().size(), std::size(cases)) << "no event on failure";
}

TEST_F(SessionFiles, DeleteSessionAndAllData) {
  FakeApp app;
  EXPECT_EQ(delete_session(app, "x").error(), "Invalid session id.");
  stored_record("7");
  write_bytes(sessions() / "7.wav", 10);
  stored_record("8");
  ASSERT_TRUE(delete_session(app, "7").ok());
  EXPECT_FALSE(fs::exists(sessions() / "7.json"));
  EXPECT_FALSE(fs::exists(sessions() / "7.wav"));
  // Deleting an id with no files still succeeds and still announces a change, hence the second
  // kChanged.
  ASSERT_TRUE(delete_session(app, "99").ok()) << "an unknown session deletes fine";
  EXPECT_EQ(app.events(), (std::vector<EmittedEvent>{kChanged, kChanged}));

  std::ofstream(app_folder() / "settings.json") << "{}";
  std::ofstream(app_folder() / "last-crash.txt") << "panicked";
  // Listing writes the history index under cache_home(), which delete_all_data must remove as
  // well.
  ASSERT_TRUE(list_records().ok());
  const fs::path index = cache_home() / "ca.ostrel.lirra" / "history.index";
  ASSERT_TRUE(fs::exists(index));
  // No running session ids, so nothing in the sessions folder is kept.
  ASSERT_TRUE(delete_all_data(app, {}).ok());
  EXPECT_FALSE(fs::exists(index)) << "what the history showed goes too";
  EXPECT_TRUE(fs::is_empty(sessions()));
  EXPECT_TRUE(fs::exists(app_folder() / "settings.json"));
  EXPECT_TRUE(fs::exists(app_folder() / "last-crash.txt"));
  // Two deletes and the delete-all give three events.
  EXPECT_EQ(app.events().size(), 3u);
}

// Sessions kept on another disk through a link (of the sessions folder, or of the whole data
// folder): what the link leads to is emptied and the link stays. A running session's files stay
// whole; links and folders inside go without anything being followed.
TEST_F(SessionFiles, DeleteAllEmptiesTheFolderBehindALinkAndKeepsTheSessionsInUse) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  write_bytes(outside / "keep.txt", 3);
  struct Case {
    const char* name;
    fs::path link;    // made a link to `target`
    fs::path target;  // where the sessions really lie once the link is made
  };
  const Case cases[] = {
      {"plain folder", {}, sessions()},
      {"sessions folder is a link", sessions(), root_ / "other-disk" / "sessions"},
      {"data folder is a link", app_folder(), root_ / "moved" / "ca.ostrel.lirra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(app_folder());
    if (!c.link.empty()) {
      fs::create_directories(c.target);
      fs::create_directories(c.link.parent_path());
      fs::create_directory_symlink(c.target, c.link);
    }
    // When the whole data folder is the link, the sessions sit in its sessions subfolder on the
    // other side.
    const fs::path dir = c.link == app_folder() ? c.target / "sessions" : c.target;
    fs::create_directories(dir);
    for (const char* name : {"10.json", "10.wav", "11.json", "12.live", "12.journal", ".hidden"})
      write_bytes(dir / name, 5);
    fs::create_directories(dir / "sub" / "deeper");
    write_bytes(dir / "sub" / "deeper" / "x", 5);
    fs::create_directory_symlink(outside, dir / "linked-folder");
    fs::create_symlink(outside / "keep.txt", dir / "13.wav");
    // The running session: its recording, checkpoint and temporaries.
    for (const char* name : {"20.wav", "20.live", "20.journal", "20.live.tmp"})
      write_bytes(dir / name, 7);

    FakeApp app;
    // "20" is the running session: all its files survive, whatever their extension.
    ASSERT_TRUE(delete_all_data(app, {"20"}).ok());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"20.journal", "20.live", "20.live.tmp", "20.wav"}));
    if (!c.link.empty()) {
      EXPECT_TRUE(fs::is_symlink(c.link)) << "the link stays";
    }
    EXPECT_EQ(fs::file_size(outside / "keep.txt"), 3u) << "nothing followed out of the folder";
    EXPECT_EQ(fs::file_size(dir / "20.wav"), 7u);
    EXPECT_EQ(app.events(), std::vector<EmittedEvent>{kChanged});
  }
}

TEST_F(SessionFiles, TakeCrashReportOnce) {
  // With no crash file there is no report.
  EXPECT_FALSE(take_crash_report());
  fs::create_directories(app_folder());
  std::ofstream(app_folder() / "last-crash.txt") << "panicked at F:1:2:\nboom\nat F:1";
  EXPECT_EQ(take_crash_report(), "panicked at F:1:2:\nboom\nat F:1");
  // A report is handed out once; the second call finds nothing.
  EXPECT_FALSE(take_crash_report());
  std::ofstream(app_folder() / "last-crash.txt") << "bad \xff";
  // Text that is not valid UTF-8 is not returned, and the file is left on disk.
  EXPECT_FALSE(take_crash_report());
  EXPECT_TRUE(fs::exists(app_folder() / "last-crash.txt")) << "invalid text stays on disk";
}

}  // namespace
}  // namespace lirra
