// Which session identifiers the sessions folder already uses, and the first second from a start
// time on that it does not: a new session takes that one, so that its files never meet another
// session's. An entry uses identifier X when its name is X followed by a dot (a record, a
// recording, a checkpoint, any of their temporaries), whatever kind of entry it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lirra {

// The first second from `from` on whose identifier no name uses.
std::uint64_t first_free_second(std::uint64_t from, std::span<const std::string> names);

// The names of the folder's entries; none when it cannot be read.
std::vector<std::string> folder_names(const std::filesystem::path& dir);

}  // namespace lirra
