// The history's index format: what the session list keeps of each record file (its identity and
// its list item, or that it is no record), so that a listing reads only the files that changed.
// encode_index writes it; decode_index reads it strictly and refuses the whole index on any doubt
// (damaged, another format or scoring version, another sessions folder, a value no listing could
// give). It holds nothing the list does not show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/session_list.h"

struct stat;

namespace lirra {

// A record file's state as the file system tells it: any rewrite, replacement or change of its
// status gives another identity (equality only: a clock that goes back changes nothing).
struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);

struct IndexEntry {
  std::string id;  // a valid session id: the file is "{id}.json"
  FileIdentity identity;
  // The file's item (has_audio left false: it is the recording's, looked up at each listing), or
  // none when the file is not a valid record.
  std::optional<SessionListItem> item;
  bool operator==(const IndexEntry&) const = default;
};

// The checksum that ends an index, over every byte before it.
std::uint64_t index_checksum(std::string_view bytes);

// folder: the sessions folder the entries were read from.
std::string encode_index(std::string_view folder, const std::vector<IndexEntry>& entries);
// The entries, or none unless bytes are a whole index of this format and scoring version for this
// folder, with distinct valid ids.
std::optional<std::vector<IndexEntry>> decode_index(std::string_view bytes,
                                                    std::string_view folder);

}  // namespace lirra
