/*
 * Tests the on-disk store for session records and the paths it derives from XDG_DATA_HOME or HOME.
 * Session ids must be ASCII digit strings. record_path and recording_path refuse any other id, yet
 * still leave the sessions folder in place. save_record writes through a '.tmp' sibling that then
 * takes the target's place, so a failed save keeps the old file, and a link in the target's place
 * is replaced, not followed. load_record takes the id and audio presence from the file system,
 * reads only regular files within kReadLimit, and is exercised inside a bounded child so a
 * blocking or endless read cannot stall the suite.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/settings.h"
#include "support/bounded_child.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using StoreFiles = testing::TempDataHome;

void write_text(const fs::path& p, const std::string& s) {
  // Binary mode writes the bytes unchanged.
  std::ofstream(p, std::ios::binary) << s;
}

std::string read_text(const fs::path& p) {
  // '<missing>' stands for an unreadable file, so comparisons fail with a readable value instead
  // of throwing.
  return read_whole_file(p).value_or("<missing>");
}

Record small_record(const std::string& id) {
  // One word plus a start time give the file content beyond a default Record, enough for save and
  // load to round-trip.
  Record r;
  r.id = id;
  r.summary.started_at = 42;
  r.words = {{"hi", "Hi.", 0.1, 0.4, false}};
  return r;
}

TEST_F(StoreFiles, SessionIdentifierCheck) {
  struct Case {
    const char* id;
    bool valid;
  };
  // Only ASCII digits pass, leading zeros included. Empty, signed, decimal, padded, mixed,
  // non-ASCII-digit and path-like ids are refused.
  const Case cases[] = {
      {"1700000000", true}, {"0007", true}, {"0", true},
      {"", false},          {"-1", false},  {"1.5", false},
      {" 1", false},        {"12a", false}, {"\xd9\xa1", false} /* Arabic-Indic one */,
      {"../1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_session_id(c.id), c.valid) << c.id;
    // The folder is removed before each path call to show that record_path recreates it whether or
    // not the id is valid.
    fs::remove_all(sessions());
    auto p = record_path(c.id);
    EXPECT_EQ(p.ok(), c.valid) << c.id;
    if (!c.valid) {
      EXPECT_EQ(p.error(), "Invalid session id.");
    }
    EXPECT_TRUE(fs::is_directory(sessions())) << "the folder exists even for a refused id";
    EXPECT_EQ(recording_path(c.id).ok(), c.valid);
  }
  // Recordings end in .wav and records in .json under sessions(). Settings and the crash report
  // sit directly in the app folder.
  EXPECT_EQ(*recording_path("12"), sessions() / "12.wav");
  EXPECT_EQ(*record_path("12"), sessions() / "12.json");
  EXPECT_EQ(*settings_path(), app_folder() / "settings.json");
  EXPECT_EQ(*crash_report_path(), app_folder() / "last-crash.txt");
}

TEST_F(StoreFiles, UnknownFolderAndBlockedFolder) {
  // A relative XDG_DATA_HOME is not used. With HOME also unset no folder can be derived, so each
  // lookup answers "unknown path".
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(sessions_dir().error(), "unknown path");
  EXPECT_EQ(load_record("1").error(), "unknown path");
  EXPECT_FALSE(crash_report_path());
  setenv("HOME", root_.c_str(), 1);
  // Once HOME is set, the lookup falls back to HOME/.local/share.
  EXPECT_EQ(*settings_path(), root_ / ".local/share/ca.ostrel.lirra/settings.json");
  // HOME is put back only if it was set before. XDG_DATA_HOME returns to root_ so the rest of the
  // test uses the fixture's folder.
  if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
  setenv("XDG_DATA_HOME", root_.c_str(), 1);

  // A file where the session folder should be.
  fs::create_directories(app_folder());
  // A regular file at the sessions path makes sessions_dir fail, and the system error number
  // appears in the text.
  write_text(sessions(), "x");
  auto r = sessions_dir();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
}

TEST_F(StoreFiles, LoadRecordOverridesIdAndAudioPresence) {
  Record r = small_record("99");
  r.has_audio = true;
  ASSERT_TRUE(save_record(r).ok());
  // After the rename, the id stored inside the file ('99') disagrees with its file name, and
  // has_audio says true with no .wav present. Loading must trust the file system on both.
  fs::rename(sessions() / "99.json", sessions() / "5.json");

  auto loaded = load_record("5");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->id, "5");
  EXPECT_FALSE(loaded->has_audio) << "no recording exists";
  // An empty .wav is enough to count as audio.
  write_text(sessions() / "5.wav", "");
  EXPECT_TRUE(load_record("5")->has_audio);
  fs::remove(sessions() / "5.wav");
  fs::create_directory(sessions() / "5.wav");
  EXPECT_TRUE(load_record("5")->has_audio) << "anything at the path counts";
}

TEST_F(StoreFiles, LoadRecordErrors) {
  EXPECT_EQ(load_record("7").error(), "Session not found.");
  // A folder where the record should be reads the same as a missing file.
  fs::create_directories(sessions() / "8.json");
  EXPECT_EQ(load_record("8").error(), "Session not found.");
  write_text(sessions() / "9.json", "");
  // An empty file reaches the JSON parser, and its message is passed through as the error.
  EXPECT_EQ(load_record("9").error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(load_record("x").error(), "Invalid session id.");
}

TEST_F(StoreFiles, SaveReplacesWholeFileAndRecreatesFolder) {
  Record r = small_record("10");
  // A long title is saved first, then a short one. The second save must leave no tail of the
  // first, so the file must equal the short serialization exactly.
  r.title = std::string(5000, 'x');
  ASSERT_TRUE(save_record(r).ok());
  r.title = "short";
  ASSERT_TRUE(save_record(r).ok());
  EXPECT_EQ(read_text(sessions() / "10.json"), serialize_record(r));
  EXPECT_EQ(*load_record("10"), r);

  // Deleting the sessions folder between saves checks that save_record creates it again.
  fs::remove_all(sessions());
  ASSERT_TRUE(save_record(r).ok()) << "the folder is created again";
  EXPECT_EQ(fs::directory_iterator(sessions())->path().filename(), "10.json")
      << "no temp file stays";
}

TEST_F(StoreFiles, LeftoverTemporaryFileIsReplaced) {
  fs::create_directories(sessions());
  write_text(sessions() / "11.json", "old");
  write_text(sessions() / "11.json.tmp", "half-written garbage from a crash");
  // A leftover temporary from an interrupted save with a looser mode. The new record must be 0600
  // and must not inherit 0644.
  fs::permissions(sessions() / "11.json.tmp", fs::perms(0644));
  ASSERT_TRUE(save_record(small_record("11")).ok());
  EXPECT_FALSE(fs::exists(sessions() / "11.json.tmp"));
  EXPECT_EQ(fs::status(sessions() / "11.json").permissions(), fs::perms(0600))
      << "not the leftover's mode";
  EXPECT_TRUE(load_record("11").ok());
}

TEST_F(StoreFiles, FailedReplacementKeepsTheOldFile) {
  fs::create_directories(sessions());
  write_text(sessions() / "12.json", "old");
  fs::create_directory(sessions() / "12.json.tmp");  // the temporary cannot be created
  auto r = save_record(small_record("12"));
  ASSERT_FALSE(r.ok());
  // Making the temporary fails with the system's error number, and the old record keeps its text.
  EXPECT_NE(r.error().find("(os error 21)"), std::string::npos) << r.error();
  EXPECT_EQ(read_text(sessions() / "12.json"), "old");
}

// Special files read as unreadable at once, and nothing is read past the limit: a FIFO would block
// the reader forever, a link to /dev/zero would fill memory.
TEST_F(StoreFiles, ReadsOnlyRegularFilesWithinTheLimit) {
  fs::create_directories(sessions());
  // A FIFO at 2.json would block a reader until a writer appeared.
  ASSERT_EQ(::mkfifo((sessions() / "2.json").c_str(), 0600), 0);
  // A link to /dev/zero gives a file that never ends.
  fs::create_symlink("/dev/zero", sessions() / "3.json");
  ASSERT_TRUE(save_record(small_record("4")).ok());
  // A relative link to a valid record is followed, and it loads.
  fs::create_symlink("4.json", sessions() / "5.json");
  {
    std::ofstream(sessions() / "6.json");  // a sparse file one byte over the limit
  }
  // Sparse, so the test gets a file one byte over the limit without writing its bytes. It must
  // read as not found.
  fs::resize_file(sessions() / "6.json", kReadLimit + 1);
  write_text(root_ / "ten", "0123456789");

  // The child carries a time and memory bound, so a blocking or endless read ends the child
  // instead of the run. The results come back as one text.
  const std::string answer = testing::in_bounded_child([&] {
    std::string out;
    for (const char* id : {"2", "3", "5", "6"}) {
      const auto r = load_record(id);
      out += std::string(id) + ": " + (r ? "loaded" : r.error()) + "\n";
    }
    // A limit equal to the file's size succeeds. A limit one byte short yields nothing rather than
    // a truncated prefix.
    out += "10 of 10: " + read_whole_file(root_ / "ten", 10).value_or("<none>") + "\n";
    out += "10 of 9: " + read_whole_file(root_ / "ten", 9).value_or("<none>") + "\n";
    return out;
  });
  EXPECT_EQ(answer,
            "2: Session not found.\n"
            "3: Session not found.\n"
            "5: loaded\n"
            "6: Session not found.\n"
            "10 of 10: 0123456789\n"
            "10 of 9: <none>\n");
}

// New folders (missing parents of the data folder included) and files are the user's alone;
// folders that already exist keep their permissions.
TEST_F(StoreFiles, NewFoldersAndFilesArePrivate) {
  // With umask 022, default creation would give 0755 folders and 0644 files, so getting 0700 and
  // 0600 shows the store sets the modes itself. The saved mask is restored at the end.
  const mode_t saved_mask = ::umask(022);
  auto mode = [](const fs::path& p) {
    // lstat looks at the path itself, not through a link. Only the permission bits are kept.
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const fs::path base = root_ / "share";
  // A base folder that does not exist yet, so the store must create it along with the app folder.
  setenv("XDG_DATA_HOME", base.c_str(), 1);
  Mutex<Settings> stored;
  ASSERT_TRUE(save_settings(stored, nullptr, Settings{}).ok());
  ASSERT_TRUE(save_record(small_record("1")).ok());
  const fs::path app = base / "ca.ostrel.lirra";
  EXPECT_EQ(mode(base), 0700u);
  EXPECT_EQ(mode(app), 0700u);
  EXPECT_EQ(mode(app / "sessions"), 0700u);
  EXPECT_EQ(mode(app / "settings.json"), 0600u);
  EXPECT_EQ(mode(app / "sessions" / "1.json"), 0600u);

  // A folder made by someone else stays as it was.
  setenv("XDG_DATA_HOME", root_.c_str(), 1);
  fs::create_directories(app_folder());
  // An existing folder set to 0755 keeps that mode. Only the missing sessions folder gets 0700.
  fs::permissions(app_folder(), fs::perms(0755));
  ASSERT_TRUE(sessions_dir().ok());
  EXPECT_EQ(mode(app_folder()), 0755u);
  EXPECT_EQ(mode(sessions()), 0700u);
  ::umask(saved_mask);
}

// Nothing is written through a link: a link in the record's place is itself replaced by the
// record, and what it points to stays as it was; a link in the temporary's place is refused with
// the system's text.
TEST_F(StoreFiles, SavingNeverWritesThroughALink) {
  fs::create_directories(sessions());
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_text(elsewhere / "a.json", "the user's a");
  write_text(elsewhere / "b.json", "the user's b");
  fs::permissions(elsewhere / "b.json", fs::perms(0640));
  ASSERT_EQ(::mkfifo((elsewhere / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* id;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, where it points
  };
  // The cases cover an absolute link to a file, a chain of two relative links, a dangling link, a
  // link to itself, and a link to a FIFO that would block a write opened through it.
  const Case cases[] = {
      {"1", {{sessions() / "1.json", elsewhere / "a.json"}}},
      {"2", {{sessions() / "2.json", "../../elsewhere/link"}, {elsewhere / "link", "b.json"}}},
      {"3", {{sessions() / "3.json", elsewhere / "dangling.json"}}},
      {"4", {{sessions() / "4.json", "4.json"}}},
      {"5", {{sessions() / "5.json", elsewhere / "pipe"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    for (const auto& [link, to] : c.links) fs::create_symlink(to, link);
    ASSERT_TRUE(save_record(small_record(c.id)).ok());
    const fs::path saved = sessions() / (std::string(c.id) + ".json");
    // symlink_status does not follow links, so a link left in place fails this check.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << "the link was replaced";
    EXPECT_EQ(read_text(saved), serialize_record(small_record(c.id)));
  }
  EXPECT_EQ(read_text(elsewhere / "a.json"), "the user's a");
  EXPECT_EQ(read_text(elsewhere / "b.json"), "the user's b");
  EXPECT_EQ(fs::status(elsewhere / "b.json").permissions(), fs::perms(0640));
  // Saving through the dangling link would have created this file. It must still be absent.
  EXPECT_FALSE(fs::exists(elsewhere / "dangling.json"));
  // The pipe must remain a FIFO, neither replaced nor written to.
  EXPECT_TRUE(fs::is_fifo(elsewhere / "pipe"));
  // No '.tmp' may remain in the sessions folder or in the folder the links point into.
  for (const fs::path& dir : {sessions(), elsewhere})
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_NE(e.path().extension(), ".tmp") << "no temporary file stays";

  // A link in the temporary's place is refused, not followed, and the error is the system's text.
  fs::create_symlink(elsewhere / "a.json", sessions() / "6.json.tmp");
  EXPECT_EQ(save_record(small_record("6")).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_text(elsewhere / "a.json"), "the user's a");
  // No record appears, because the temporary was never written.
  EXPECT_FALSE(fs::exists(sessions() / "6.json"));
}

}  // namespace
}  // namespace lirra
