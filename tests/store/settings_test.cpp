/*
 * Tests how settings are loaded, saved and rendered, against a temporary data home from the
 * TempDataHome fixture. In every case the test expects loading to give either exactly what a valid
 * file says or Settings{} as a whole, with no partial merge of a bad file. Saving checks the
 * language first, then writes the file, then stores the value into a Mutex<Settings>. The
 * poisoned-lock case shows the file is written even when storing fails. The link case shows a
 * symlink in the file's place is replaced rather than written through.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "runtime/panic.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/settings.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using SettingsFile = testing::TempDataHome;

// The expected text for the default settings: two-space indent, one key per line in a fixed order,
// and no newline after the closing brace, which makes twelve lines.
const char* kDefaultFile =
    "{\n"
    "  \"microphone\": null,\n"
    "  \"nudge_pace\": true,\n"
    "  \"nudge_fillers\": true,\n"
    "  \"nudge_monotone\": false,\n"
    "  \"nudge_talking_too_long\": true,\n"
    "  \"frequency\": \"balanced\",\n"
    "  \"language\": \"en-US\",\n"
    "  \"keep_recordings\": true,\n"
    "  \"retention_days\": 30,\n"
    "  \"hide_on_share\": true\n"
    "}";

// Binary mode puts each case's text on disk byte for byte. create_directories is needed because
// each case starts by removing the app folder.
void write_settings_file(const fs::path& folder, const std::string& text) {
  fs::create_directories(folder);
  std::ofstream(folder / "settings.json", std::ios::binary) << text;
}

TEST_F(SettingsFile, LoadingFallsBackToDefaultsWholesale) {
  Settings no_retention;
  // A JSON null clears the optional. That differs from a missing key, which keeps the default of
  // 30.
  no_retention.retention_days.reset();
  Settings german;
  german.language = "de";
  Settings mic;
  mic.microphone = "USB Mic";
  mic.retention_days = 365;
  struct Case {
    const char* text;  // null: no file
    Settings expected;
  };
  // One wrong-typed field, trailing text, a repeated key, a negative day count or an empty file
  // discards the whole file. Unknown keys and surrounding whitespace still give the expected
  // value.
  const Case cases[] = {
      {nullptr, Settings{}},
      {"{}", Settings{}},
      {R"({"theme":"dark","x":[1]})", Settings{}},
      {R"({"retention_days":null})", no_retention},
      {R"({"nudge_pace":"yes","language":"de"})", Settings{}},
      {R"({"language":"de"} trailing)", Settings{}},
      {R"({"language":"de","language":"de"})", Settings{}},
      {R"({"retention_days":-1})", Settings{}},
      {"", Settings{}},
      {R"( {"language":"de"} )", german},
      {R"({"microphone":"USB Mic","retention_days":365})", mic},
  };
  for (const Case& c : cases) {
    // Clearing first keeps one case's file from being read in the next, and makes the null case
    // mean no file at all.
    fs::remove_all(app_folder());
    if (c.text) write_settings_file(app_folder(), c.text);
    EXPECT_EQ(load_settings(), c.expected) << (c.text ? c.text : "<no file>");
  }
  // A last load with no file must return defaults without creating the file.
  fs::remove_all(app_folder());
  load_settings();
  EXPECT_FALSE(fs::exists(app_folder() / "settings.json")) << "loading writes nothing";
}

TEST_F(SettingsFile, DefaultFileIsTwelveLinesByteForByte) {
  EXPECT_EQ(settings_file_text(Settings{}), kDefaultFile);
  // The compact form keeps the same key order with no whitespace at all.
  EXPECT_EQ(settings_json_compact(Settings{}),
            R"({"microphone":null,"nudge_pace":true,"nudge_fillers":true,"nudge_monotone":false,)"
            R"("nudge_talking_too_long":true,"frequency":"balanced","language":"en-US",)"
            R"("keep_recordings":true,"retention_days":30,"hide_on_share":true})");
}

TEST_F(SettingsFile, SaveChecksLanguageWritesAndStores) {
  Mutex<Settings> stored;
  // Case and space variants of en-US are refused, and so is plain en. fr, es and en-GB are
  // accepted further down, so the check does not normalise its input.
  for (const char* lang : {"en", "de", "en-us", "EN-US", " en-US"}) {
    Settings s;
    s.language = lang;
    EXPECT_EQ(save_settings(stored, nullptr, s).error(), "Unsupported language.") << lang;
  }
  EXPECT_FALSE(fs::exists(app_folder())) << "nothing written for a refused language";

  // An unknown frequency word and a microphone name containing quotes must round-trip unchanged
  // through the file.
  Settings s;
  s.frequency = "sometimes";
  s.microphone = "No Such Mic \"2\"";
  s.retention_days = 365;
  s.language = "fr";
  ASSERT_TRUE(save_settings(stored, nullptr, s).ok());
  // A successful save updates both the shared copy and the file, so both are checked.
  EXPECT_EQ(*stored.lock(), s);
  EXPECT_EQ(load_settings(), s);
  EXPECT_TRUE(fs::is_directory(sessions())) << "applying the settings leaves the session folder";

  // A cleared retention_days must be saved as null and load back cleared, not as 30.
  s.retention_days.reset();
  ASSERT_TRUE(save_settings(stored, nullptr, s).ok());
  EXPECT_EQ(load_settings(), s);
  EXPECT_EQ(settings_snapshot(stored), s);
}

TEST_F(SettingsFile, PoisonedLockAfterWritingAndSnapshotDefaults) {
  Mutex<Settings> stored;
  Settings old;
  old.language = "es";
  *stored.lock() = old;
  // The silent hook keeps the panic out of the output. Because the guard is held when the panic
  // unwinds, the mutex ends up poisoned.
  auto hook = set_panic_hook([](const PanicInfo&) {});
  run_guarded([&] {
    auto g = stored.lock();
    panic("inside");
  });
  set_panic_hook(hook);

  // A poisoned store makes settings_snapshot answer defaults, not the value it held.
  EXPECT_EQ(settings_snapshot(stored), Settings{});
  Settings s;
  s.language = "en-GB";
  EXPECT_EQ(save_settings(stored, nullptr, s).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(load_settings(), s) << "the file is written before the lock is met";
  // The stored value stays as it was, so after this failed save the file and memory disagree.
  EXPECT_EQ(stored.lock()->language, "es");
}

// A link in the settings file's place is replaced by the file, never written through.
TEST_F(SettingsFile, SavingReplacesALinkAndLeavesWhatItPointsTo) {
  const fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(app_folder());
  // The link target has content of its own, so the test can check it was left untouched.
  std::ofstream(dotfiles / "lirra.json") << "{}";
  fs::create_symlink(dotfiles / "lirra.json", app_folder() / "settings.json");
  Mutex<Settings> stored;
  Settings s;
  s.language = "es";
  ASSERT_TRUE(save_settings(stored, nullptr, s).ok());
  EXPECT_FALSE(fs::is_symlink(app_folder() / "settings.json"));
  EXPECT_EQ(read_whole_file(app_folder() / "settings.json"), settings_file_text(s));
  EXPECT_EQ(read_whole_file(dotfiles / "lirra.json"), "{}");
  EXPECT_EQ(load_settings(), s);
}

TEST_F(SettingsFile, SaveFailsWhenFolderCannotBeMade) {
  fs::create_directories(root_);
  // A regular file at the app folder's path blocks creating the folder. The error must carry the
  // system's "(os error N)" suffix.
  std::ofstream(app_folder()) << "a file in the way";
  Mutex<Settings> stored;
  auto r = save_settings(stored, nullptr, Settings{});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

}  // namespace
}  // namespace lirra
