// The session list at the cost of what changed: SessionListCache keeps each record file's list
// item (or that it is no record) keyed by the file's identity, and reads again only the files whose
// identity is new. Its list is exactly what reading every record gives (list_records_uncached):
// the same items, order, scores, skipped files and errors. The first listing of a folder starts
// from the history's index in the cache folder, and every listing that changed something saves it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/list_index.h"
#include "lib/session_list.h"
#include "runtime/result.h"

namespace lirra {

// Every record read and scored again, nothing kept: what the cached list must equal, and what
// every listing cost before it (tests and the benchmark compare the two).
Result<std::vector<SessionListItem>> list_records_uncached();

// A file whose status changed this recently may change again with the same timestamps (they move
// in clock ticks, whole seconds on some file systems), so its entry is not kept as it is: the next
// listing reads it again.
inline constexpr std::chrono::nanoseconds kSettle = std::chrono::seconds(2);

class SessionListCache {
 public:
  explicit SessionListCache(std::chrono::nanoseconds settle = kSettle) : settle_(settle) {}

  // The list of the sessions folder (sessions_dir), newest first.
  Result<std::vector<SessionListItem>> list();
  // How many record files the last listing read (the ones it did not know as they are).
  std::size_t reads() const { return reads_; }

 private:
  struct Cached {
    IndexEntry entry;
    bool settled = false;  // its file's status is older than kSettle when it was read
  };
  struct Listed;

  void load_index(const std::filesystem::path& folder);
  // Takes the entry of l's file from entries_ when the file is as it was when read.
  bool take_if_unchanged(Listed& l);
  static void read_entry(Listed& l, std::int64_t settled_before);
  void read_unknown(std::vector<Listed>& listed, std::int64_t settled_before);
  void save_index(const std::vector<Listed>& listed);

  std::chrono::nanoseconds settle_;
  std::filesystem::path folder_;
  bool loaded_ = false;
  std::unordered_map<std::string, Cached> entries_;
  // The index file holds exactly the settled entries.
  bool index_current_ = false;
  std::size_t reads_ = 0;
};

}  // namespace lirra
