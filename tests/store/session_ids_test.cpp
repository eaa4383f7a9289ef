// The identifier of a new session: the first second from its start on that no entry of the
// sessions folder uses, whatever the entry is.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "store/session_ids.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

TEST(SessionIds, FirstFreeSecond) {
  struct Case {
    const char* what;
    std::uint64_t from;
    std::vector<std::string> names;
    std::uint64_t id;
  };
  const Case cases[] = {
      {"an empty folder", 1700000000, {}, 1700000000},
      {"a record", 1700000000, {"1700000000.json"}, 1700000001},
      {"a recording alone", 1700000000, {"1700000000.wav"}, 1700000001},
      {"a checkpoint's head", 1700000000, {"1700000000.live"}, 1700000001},
      {"a checkpoint's journal", 1700000000, {"1700000000.journal"}, 1700000001},
      {"a temporary", 1700000000, {"1700000000.json.tmp"}, 1700000001},
      {"a name of a kind not known yet", 1700000000, {"1700000000.x"}, 1700000001},
      {"a run of taken seconds with a gap after it",
       1700000000,
       {"1700000002.wav", "1700000000.json", "1700000001.live", "1700000004.json"},
       1700000003},
      {"taken seconds before the start do not count", 1700000000, {"1699999999.json"}, 1700000000},
      // "01700000000" is an identifier of its own: the new one has no leading zero.
      {"leading zeros", 1700000000, {"01700000000.json", "0.json"}, 1700000000},
      {"no dot, a bad identifier, the folder's own names",
       5,
       {"5", "5a.json", "-5.json", " 5.json", ".json", ".", "..", "5json", "settings.json"},
       5},
      {"zero", 0, {"0.json"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(first_free_second(c.from, c.names), c.id);
  }
}

using SessionIdsOnDisk = testing::TempDataHome;

// Every kind of entry is seen: a folder and a link (even a dangling one) take a name too.
TEST_F(SessionIdsOnDisk, EveryEntryOfTheFolderCounts) {
  fs::create_directories(sessions() / "10.wav");
  fs::create_symlink(root_ / "nowhere", sessions() / "11.json");
  std::ofstream(sessions() / "12.live");
  auto names = folder_names(sessions());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"10.wav", "11.json", "12.live"}));
  EXPECT_EQ(first_free_second(10, names), 13u);
  EXPECT_TRUE(folder_names(root_ / "missing").empty());
}

}  // namespace
}  // namespace lirra
