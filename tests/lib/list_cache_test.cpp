/*
 * Tests SessionListCache, whose listing must always equal list_records_uncached() while re-reading
 * only record files it cannot tell apart from those it saw before. reads() reports how many files
 * the latest list() call read. settle() waits until the coarse clock has passed every file's
 * status time, so that no file is too new to be trusted. The cache keeps an index file under the
 * cache folder. The tests cover each kind of change, starting from that index, rejecting a damaged
 * or foreign index, folders where no index can be written, and two processes sharing one index.
 */
#include "lib/list_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "lib/list_index_file.h"
#include "lib/scored_records.h"
#include "store/files.h"
#include "store/record_store.h"
#include "support/hang_limit.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::scored;

std::int64_t ns(const struct timespec& ts) {
  // Converts seconds and nanoseconds into one count; for example, {2 s, 5 ns} gives 2000000005.
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::string bytes_of(const fs::path& p) {
  // A failed read shows up as "<unreadable>" in failure messages instead of an empty text.
  return read_whole_file(p).value_or("<unreadable>");
}

class CachedListing : public testing::TempDataHome {
 protected:
  void save(const Record& r) { ASSERT_TRUE(save_record(r).ok()); }
  fs::path record(std::string_view id) const { return sessions() / (std::string(id) + ".json"); }
  fs::path index() const { return *index_path(); }

  // Until the clock file times are taken from has passed every file's, so that a cache that
  // trusts any file older than its listing trusts them all.
  void settle() const {
    // Finds the newest status-change time among the files in the sessions folder.
    std::int64_t newest = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sessions(), ec)) {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0) newest = std::max(newest, ns(st.st_ctim));
    }
    ASSERT_TRUE(testing::eventually([&] {
      struct timespec now {};
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      return ns(now) > newest;
    }));
  }

  // The cache's list is the full reading's, items and errors alike.
  void expect_full_reading(SessionListCache& cache, const std::string& step) {
    const auto cached = cache.list();
    const auto full = list_records_uncached();
    // Both readings must agree on success before their items or error texts are compared.
    ASSERT_EQ(cached.ok(), full.ok()) << step;
    if (cached.ok())
      EXPECT_EQ(*cached, *full) << step;
    else
      EXPECT_EQ(cached.error(), full.error()) << step;
  }
};

TEST_F(CachedListing, EqualsTheFullReadingAfterEachChangeAndReadsOnlyWhatChanged) {
  struct Step {
    std::string what;
    std::function<void()> change;
    // Because reads() counts only the latest listing, each step counts 1 for 500.json plus 1 for
    // each record file written.
    std::size_t reads;  // 500.json, a folder, is never known: every listing tries it
  };
  const std::string whole = serialize_record(scored(400, 130));
  const std::vector<Step> steps = {
      {"the first listing",
       [&] {
         save(scored(100, 90));
         save(scored(200, 130));
         save(scored(300, 130));
         save(testing::untranscribed(250));
         std::ofstream(sessions() / "100.wav") << "RIFF";
         std::ofstream(sessions() / "notes.json") << serialize_record(scored(1, 130));
         // A record cut to 50 bytes is damaged and is read on every listing until repaired.
         ASSERT_TRUE(replace_file(record("400"), whole.substr(0, 50)).ok());  // damaged
         fs::create_directory(record("500"));
       },
       6},
      {"nothing changed", [] {}, 1},
      {"a recording added", [&] { std::ofstream(sessions() / "300.wav") << "RIFF"; }, 1},
      {"a record added", [&] { save(scored(350, 100)); }, 2},
      {"a record renamed",
       [&] {
         Record r = *load_record("100");
         r.title = "Renamed";
         save(r);
       },
       2},
      {"a record deleted", [&] { fs::remove(record("200")); }, 1},
      {"a record replaced by a damaged one",
       [&] {
         const std::string bytes = bytes_of(record("300"));
         ASSERT_TRUE(replace_file(record("300"), bytes.substr(0, bytes.size() - 1)).ok());
       },
       2},
      {"the damaged one repaired", [&] { ASSERT_TRUE(replace_file(record("400"), whole).ok()); },
       2},
      // A copy that keeps the times, as a restore from a backup makes: only the inode (and the
      // status time) tell it from the file listed before.
      {"a record restored with the same size and modification time",
       [&] {
         struct stat old {};
         ASSERT_EQ(::stat(record("350").c_str(), &old), 0);
         const std::string other = serialize_record(scored(350, 130));
         ASSERT_EQ(other.size(), static_cast<std::size_t>(old.st_size));
         ASSERT_TRUE(replace_file(record("350"), other).ok());
         // The old access and modification times are restored on the new file, leaving only its
         // inode and status time changed.
         const struct timespec times[2] = {old.st_atim, old.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, record("350").c_str(), times, 0), 0);
       },
       2},
      // As after the clock was set back: the new file's times are older than the old one's.
      {"a record rewritten after the clock went back",
       [&] {
         struct stat old {};
         ASSERT_EQ(::stat(record("400").c_str(), &old), 0);
         ASSERT_TRUE(replace_file(record("400"), serialize_record(scored(400, 100))).ok());
         struct timespec earlier = old.st_mtim;
         // The modification time is moved an hour earlier than the old file's, so a cache that
         // only trusted newer times would miss the change.
         earlier.tv_sec -= 3600;
         const struct timespec times[2] = {earlier, earlier};
         ASSERT_EQ(::utimensat(AT_FDCWD, record("400").c_str(), times, 0), 0);
       },
       2},
      {"the recording removed", [&] { fs::remove(sessions() / "100.wav"); }, 1},
      {"the folder deleted", [&] { fs::remove_all(sessions()); }, 0},
  };
  SessionListCache cache(0ns);
  for (const Step& step : steps) {
    step.change();
    // An ASSERT failing inside a step's lambda only leaves the lambda, so the test checks for it
    // here.
    if (HasFatalFailure()) return;
    settle();
    expect_full_reading(cache, step.what);
    EXPECT_EQ(cache.reads(), step.reads) << step.what;
  }
  // The folder is named by the data folder found at each listing.
  const fs::path elsewhere = root_ / "elsewhere";
  // The new data folder holds only record 700, so the same cache must list exactly one item there.
  setenv("XDG_DATA_HOME", elsewhere.c_str(), 1);
  ASSERT_TRUE(save_record(scored(700, 130)).ok());
  expect_full_reading(cache, "another data folder");
  EXPECT_EQ(cache.list()->size(), 1u);

  // A file where the sessions folder should be: the same error.
  fs::remove_all(elsewhere / "ca.ostrel.lirra" / "sessions");
  // A regular file named sessions must give the same error as the full reading.
  std::ofstream(elsewhere / "ca.ostrel.lirra" / "sessions") << "x";
  expect_full_reading(cache, "no sessions folder");
  EXPECT_FALSE(cache.list().ok());
}

TEST_F(CachedListing, ARecentlyChangedRecordIsReadAgain) {
  save(scored(100, 130));
  // With the default construction, the second listing still reads the just-written record once
  // more: reads() is 1 for that listing.
  SessionListCache cache;
  expect_full_reading(cache, "first");
  // Timestamps move in ticks (whole seconds on some file systems): a second write within the same
  // one would give the same identity, so a file this new is not taken as known.
  expect_full_reading(cache, "second");
  EXPECT_EQ(cache.reads(), 1u);
}

TEST_F(CachedListing, AStartBeginsFromTheIndexOfTheLastOne) {
  Record spoken = scored(100, 90);
  spoken.words = {{"zebra", "Zebra", 0.5, 0.9, false}};
  save(spoken);
  Record titled = scored(200, 130);
  titled.title = "Quarterly review";
  save(titled);
  std::ofstream(sessions() / "9.json") << "{";
  settle();
  {
    SessionListCache earlier(0ns);
    expect_full_reading(earlier, "earlier start");
  }
  struct stat st {};
  ASSERT_EQ(::stat(index().c_str(), &st), 0);
  // The index is readable and writable only by its owner, and its folder is private to the owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(index().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string saved = bytes_of(index());
  EXPECT_NE(saved.find("Quarterly review"), std::string::npos);
  // The title is saved but spoken words are not, so the index stays as small as the list.
  EXPECT_EQ(saved.find("zebra"), std::string::npos) << "the index holds only what the list shows";

  SessionListCache start(0ns);
  expect_full_reading(start, "from the index");
  // A new cache starts from the saved index and reads no record.
  EXPECT_EQ(start.reads(), 0u);

  // Changed while no program ran: only that record is read.
  titled.title = "Renamed";
  save(titled);
  settle();
  SessionListCache next(0ns);
  expect_full_reading(next, "one changed since");
  EXPECT_EQ(next.reads(), 1u);

  fs::remove(index());
  SessionListCache without(0ns);
  expect_full_reading(without, "index deleted");
  // Without an index, the records 100 and 200 and the broken 9.json are read: 3 files.
  EXPECT_EQ(without.reads(), 3u);
}

TEST_F(CachedListing, ADamagedOrForeignIndexIsIgnoredAndRebuilt) {
  save(scored(100, 90));
  save(scored(200, 130));
  settle();
  struct Case {
    std::string what;
    std::function<void()> spoil;
    bool rebuilt = true;
  };
  const std::vector<Case> cases = {
      {"cut short", [&] { fs::resize_file(index(), fs::file_size(index()) / 2); }},
      {"a byte changed",
       [&] {
         std::string b = bytes_of(index());
         // Flips the lowest bit of the middle byte.
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 1);
         std::ofstream(index(), std::ios::binary) << b;
       }},
      {"empty", [&] { std::ofstream(index(), std::ios::trunc); }},
      {"not an index", [&] { std::ofstream(index()) << serialize_record(scored(100, 90)); }},
      {"of another data folder",
       [&] {
         // The index path comes from the cache folder, not the data folder, so this listing
         // overwrites it with the other folder's.
         const fs::path other = root_ / "other";
         setenv("XDG_DATA_HOME", other.c_str(), 1);
         save(scored(100, 90));
         ASSERT_TRUE(SessionListCache(0ns).list().ok());
         setenv("XDG_DATA_HOME", root_.c_str(), 1);
       }},
      {"others may write it",
       [&] { fs::permissions(index(), fs::perms::others_write, fs::perm_options::add); }},
      {"another user's",
       [&] {
         // GTEST_SKIP here only returns from the lambda; the loop checks IsSkipped() and stops.
         if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
         ASSERT_EQ(::chown(index().c_str(), 65534, 65534), 0);
       }},
      {"a folder in its place",
       [&] {
         fs::remove(index());
         fs::create_directory(index());
       },
       false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Each case starts from a fresh index written by a full listing.
    fs::remove_all(index(), ec);
    ASSERT_TRUE(SessionListCache(0ns).list().ok());
    c.spoil();
    if (HasFatalFailure() || IsSkipped()) return;
    SessionListCache ignoring(0ns);
    expect_full_reading(ignoring, c.what);
    // The spoiled index is not trusted, so both records are read.
    EXPECT_EQ(ignoring.reads(), 2u) << c.what;
    SessionListCache after(0ns);
    expect_full_reading(after, c.what);
    // A rewritten index lets the next start read 0 files. A folder in the index's place cannot be
    // replaced, so that case reads both again.
    EXPECT_EQ(after.reads(), c.rebuilt ? 0u : 2u) << c.what << ": rebuilt";
  }
}

TEST_F(CachedListing, ListsWhereNoIndexCanBeWritten) {
  save(scored(100, 90));
  save(scored(200, 130));
  settle();
  const fs::path folder = index().parent_path();
  struct Case {
    std::string what;
    std::function<void()> block;
  };
  const std::vector<Case> cases = {
      {"a file where the cache folder should be",
       [&] {
         fs::create_directories(cache_home());
         std::ofstream(folder) << "x";
       }},
      {"a folder where the index should be", [&] { fs::create_directories(index()); }},
      {"no cache folder known",
       [&] {
         // A relative XDG_CACHE_HOME together with no HOME leaves no cache folder to use.
         setenv("XDG_CACHE_HOME", "relative", 1);
         unsetenv("HOME");
       }},
  };
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(cache_home(), ec);
    c.block();
    SessionListCache cache(0ns);
    expect_full_reading(cache, c.what);
    expect_full_reading(cache, c.what + ", again");
    // The second listing reads nothing even though no index could be saved.
    EXPECT_EQ(cache.reads(), 0u) << c.what << ": what it read is kept in memory";
    // Nothing half-written is left behind.
    if (fs::is_directory(folder)) {
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename(), "history.index") << c.what;
    }
    // The environment is restored for the next case.
    setenv("XDG_CACHE_HOME", cache_home().c_str(), 1);
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
  }
}

TEST_F(CachedListing, TwoRunningProgramsLeaveOneWholeIndex) {
  // Six records make the shared index larger than one write.
  for (std::uint64_t id = 1000; id < 1006; ++id) save(scored(id, 130));
  settle();
  ASSERT_TRUE(SessionListCache(0ns).list().ok());
  const fs::path folder = sessions();

  // Each program renames its own session and starts again, from whatever index the other left.
  const auto program = [&](std::uint64_t own, std::uint64_t other) {
    int faults = 0;
    for (int round = 0; round < 150; ++round) {
      Record r = scored(own, 100 + round % 31);
      r.title = "round " + std::to_string(round);
      if (!save_record(r)) ++faults;
      // Every round must find a whole index, never a missing or partly written one.
      if (!read_index(folder)) ++faults;  // never missing, never half written
      SessionListCache start(0ns);
      auto listed = start.list();
      auto full = list_records_uncached();
      if (!listed || !full) {
        ++faults;
        continue;
      }
      // The other program's session may change between the two readings.
      const auto theirs = [&](const SessionListItem& i) { return i.id == std::to_string(other); };
      // The other program's session is dropped from both lists, since it may be renamed between
      // the two readings.
      std::erase_if(*listed, theirs);
      std::erase_if(*full, theirs);
      if (*listed != *full) ++faults;
    }
    return faults;
  };
  std::vector<pid_t> children;
  for (const auto& [own, other] : {std::pair{1000, 1001}, std::pair{1001, 1000}}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(static_cast<unsigned>(testing::kHangLimit.count()));
      // The fault count is capped at 100 because an exit status keeps only its low 8 bits.
      _exit(std::min(program(own, other), 100));
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "faults seen by one program";
  }
  SessionListCache after(0ns);
  expect_full_reading(after, "after both");
  // After both programs, only history.index remains in the folder, with no temporary files left
  // behind.
  for (const auto& e : fs::directory_iterator(index().parent_path()))
    EXPECT_EQ(e.path().filename(), "history.index");
}

}  // namespace
}  // namespace lirra
