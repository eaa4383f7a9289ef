#include <gtest/gtest.h>

#include <fstream>

#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using StoreFiles = testing::TempDataHome;

void write_text(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}

std::string read_text(const fs::path& p) {
  return read_whole_file(p).value_or("<missing>");
}

Record small_record(const std::string& id) {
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
  const Case cases[] = {
      {"1700000000", true}, {"0007", true}, {"0", true},
      {"", false},          {"-1", false},  {"1.5", false},
      {" 1", false},        {"12a", false}, {"\xd9\xa1", false} /* Arabic-Indic one */,
      {"../1", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_session_id(c.id), c.valid) << c.id;
    fs::remove_all(sessions());
    auto p = record_path(c.id);
    EXPECT_EQ(p.ok(), c.valid) << c.id;
    if (!c.valid) {
      EXPECT_EQ(p.error(), "Invalid session id.");
    }
    EXPECT_TRUE(fs::is_directory(sessions())) << "the folder exists even for a refused id";
    EXPECT_EQ(recording_path(c.id).ok(), c.valid);
  }
  EXPECT_EQ(*recording_path("12"), sessions() / "12.wav");
  EXPECT_EQ(*record_path("12"), sessions() / "12.json");
  EXPECT_EQ(*settings_path(), app_folder() / "settings.json");
  EXPECT_EQ(*crash_report_path(), app_folder() / "last-crash.txt");
}

TEST_F(StoreFiles, UnknownFolderAndBlockedFolder) {
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  unsetenv("HOME");
  EXPECT_EQ(sessions_dir().error(), "unknown path");
  EXPECT_EQ(load_record("1").error(), "unknown path");
  EXPECT_FALSE(crash_report_path());
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(*settings_path(), root_ / ".local/share/ca.ostrel.lirra/settings.json");
  if (!saved_home.empty()) setenv("HOME", saved_home.c_str(), 1);
  setenv("XDG_DATA_HOME", root_.c_str(), 1);

  // A file where the session folder should be.
  fs::create_directories(app_folder());
  write_text(sessions(), "x");
  auto r = sessions_dir();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(" (os error "), std::string::npos) << r.error();
}

TEST_F(StoreFiles, LoadRecordOverridesIdAndAudioPresence) {
  Record r = small_record("99");
  r.has_audio = true;
  ASSERT_TRUE(save_record(r).ok());
  fs::rename(sessions() / "99.json", sessions() / "5.json");

  auto loaded = load_record("5");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->id, "5");
  EXPECT_FALSE(loaded->has_audio) << "no recording exists";
  write_text(sessions() / "5.wav", "");
  EXPECT_TRUE(load_record("5")->has_audio);
  fs::remove(sessions() / "5.wav");
  fs::create_directory(sessions() / "5.wav");
  EXPECT_TRUE(load_record("5")->has_audio) << "anything at the path counts";
}

TEST_F(StoreFiles, LoadRecordErrors) {
  EXPECT_EQ(load_record("7").error(), "Session not found.");
  fs::create_directories(sessions() / "8.json");
  EXPECT_EQ(load_record("8").error(), "Session not found.");
  write_text(sessions() / "9.json", "");
  EXPECT_EQ(load_record("9").error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(load_record("x").error(), "Invalid session id.");
}

TEST_F(StoreFiles, SaveReplacesWholeFileAndRecreatesFolder) {
  Record r = small_record("10");
  r.title = std::string(5000, 'x');
  ASSERT_TRUE(save_record(r).ok());
  r.title = "short";
  ASSERT_TRUE(save_record(r).ok());
  EXPECT_EQ(read_text(sessions() / "10.json"), serialize_record(r));
  EXPECT_EQ(*load_record("10"), r);

  fs::remove_all(sessions());
  ASSERT_TRUE(save_record(r).ok()) << "the folder is created again";
  EXPECT_EQ(fs::directory_iterator(sessions())->path().filename(), "10.json")
      << "no temp file stays";
}

TEST_F(StoreFiles, LeftoverTemporaryFileIsReplaced) {
  fs::create_directories(sessions());
  write_text(sessions() / "11.json", "old");
  write_text(sessions() / "11.json.tmp", "half-written garbage from a crash");
  ASSERT_TRUE(save_record(small_record("11")).ok());
  EXPECT_FALSE(fs::exists(sessions() / "11.json.tmp"));
  EXPECT_TRUE(load_record("11").ok());
}

TEST_F(StoreFiles, FailedReplacementKeepsTheOldFile) {
  fs::create_directories(sessions());
  write_text(sessions() / "12.json", "old");
  fs::create_directory(sessions() / "12.json.tmp");  // the temporary cannot be created
  auto r = save_record(small_record("12"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error 21)"), std::string::npos) << r.error();
  EXPECT_EQ(read_text(sessions() / "12.json"), "old");
}

}  // namespace
}  // namespace lirra
