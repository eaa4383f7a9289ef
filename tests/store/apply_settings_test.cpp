/*
 * Tests the retention pass over the sessions folder. delete_old_recordings removes only regular
 * files whose name ends in lower-case ".wav" after at least one other character and whose
 * modification time is older than the given number of days. apply_settings creates that folder and
 * runs the pass. Files are aged by setting their times back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/clock.h"
#include "store/apply_settings.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using Retention = testing::TempDataHome;

constexpr std::uint64_t kDay = 86400;

// Sets both access and modification time to now minus age_secs; an age of 8 days puts them 691200
// seconds in the past.
void make_file(const fs::path& p, std::uint64_t age_secs) {
  std::ofstream(p) << "x";
  const std::timespec when{
      static_cast<std::time_t>(std::time(nullptr) - static_cast<std::time_t>(age_secs)), 0};
  const std::timespec times[2] = {when, when};
  utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// With a 7-day limit the 8-day-old file goes and the 6-day-old one stays; names need not be
// numbers, and a directory named like a recording is kept.
TEST_F(Retention, DeletesOnlyOldLowerCaseWavFiles) {
  fs::create_directories(sessions());
  const struct {
    const char* name;
    std::uint64_t age_days;
    bool stays;
  } files[] = {
      {"100.wav", 8, false},     {"101.wav", 6, true},      {"102.json", 30, true},
      {"103.WAV", 30, true},     {"104.wav.bak", 30, true}, {".wav", 30, true},
      {"orphan.wav", 30, false}, {"a.b.wav", 30, false},
  };
  for (const auto& f : files) make_file(sessions() / f.name, f.age_days * kDay);
  fs::create_directory(sessions() / "dir.wav");
  fs::last_write_time(sessions() / "dir.wav",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));

  delete_old_recordings(sessions(), 7, platform::precise_utc_ticks());
  for (const auto& f : files) EXPECT_EQ(fs::exists(sessions() / f.name), f.stays) << f.name;
  EXPECT_TRUE(fs::is_directory(sessions() / "dir.wav"));
}

TEST_F(Retention, NullKeepsEverythingAndZeroDeletesEveryRecording) {
  fs::create_directories(sessions());
  make_file(sessions() / "1.wav", 1);
  make_file(sessions() / "1.json", 1);
  // No limit means no pass at all.
  delete_old_recordings(sessions(), std::nullopt, platform::precise_utc_ticks());
  EXPECT_TRUE(fs::exists(sessions() / "1.wav"));
  delete_old_recordings(sessions(), 4000000000u, platform::precise_utc_ticks());
  EXPECT_TRUE(fs::exists(sessions() / "1.wav"))
      << "a cut-off before the clock's start matches nothing";
  // Zero days puts the cut-off at now, so even a one-second-old recording goes, while the record
  // beside it stays.
  delete_old_recordings(sessions(), 0, platform::precise_utc_ticks());
  EXPECT_FALSE(fs::exists(sessions() / "1.wav"));
  EXPECT_TRUE(fs::exists(sessions() / "1.json"));
}

TEST_F(Retention, ApplyCreatesSessionFolderAndRunsThePass) {
  Settings s;
  s.retention_days = 1;
  // The first call has to create the folder the later files are put in; the second finds a
  // 2-day-old recording past the 1-day limit.
  apply_settings(nullptr, s);
  ASSERT_TRUE(fs::is_directory(sessions()));
  make_file(sessions() / "5.wav", 2 * kDay);
  apply_settings(nullptr, s);
  EXPECT_FALSE(fs::exists(sessions() / "5.wav"));
}

}  // namespace
}  // namespace lirra
