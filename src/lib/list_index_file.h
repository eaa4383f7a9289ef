// Where the history's index lives and how the file is read and written: "history.index" in the
// user's cache folder ($XDG_CACHE_HOME/ca.ostrel.lirra, else ~/.cache/ca.ostrel.lirra), 0600 in a
// 0700 folder like the data folder. Only a regular file of this user that nobody else may write is
// read; a write makes a new file and renames it over the old one, so that two running programs
// leave one whole index, never a mix. Every failure is silent: the index is a hint, and deleting
// it loses nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "lib/list_index.h"

namespace lirra {

// None when no cache folder can be found.
std::optional<std::filesystem::path> index_path();

// The entries saved for sessions_folder, or none (missing, foreign, damaged, unreadable).
std::optional<std::vector<IndexEntry>> read_index(const std::filesystem::path& sessions_folder);

// Best effort: the index is replaced whole (true), or left as it was.
bool write_index(const std::filesystem::path& sessions_folder,
                 const std::vector<IndexEntry>& entries);

void remove_index();

}  // namespace lirra
