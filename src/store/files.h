// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"

struct stat;

namespace lirra {

// Records, settings and crash reports are far smaller: a larger file is not one of ours.
inline constexpr std::size_t kReadLimit = std::size_t{256} << 20;

enum class Links { Follow, Refuse };

// The bytes of a regular file of at most limit bytes, or none: missing, no access, a folder, a
// FIFO, a device, larger than limit, a read error; with Links::Refuse also a symbolic link. Never
// blocks on a special file and never reads more than limit + 1 bytes. opened, when given, gets the
// status of the file that was read, taken before reading it.
std::optional<std::string> read_whole_file(const std::filesystem::path& path,
                                           std::size_t limit = kReadLimit,
                                           struct stat* opened = nullptr,
                                           Links links = Links::Follow);

// Replaces the file with bytes so that a crash leaves either the old or the new content: write
// "{name}.tmp" beside it, flush it to disk, rename it over the target. Nothing is written through
// a symbolic link: a link in the file's place is itself replaced (what it points to stays as it
// was), and a link in the temporary's place is refused. The temporary, and so the file, is 0600:
// what the data folder holds is the user's alone. The temporary name ends in neither ".json" nor
// ".wav", so the session list and retention never see it; a leftover from a crash is overwritten
// by the next replacement of that file. One replacement at a time in the process.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lirra
