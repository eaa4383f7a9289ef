// Whole-file reads and crash-safe whole-file replacement.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace lirra {

// The file's bytes, or none when it cannot be opened or read (missing, a folder, no access).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file with bytes so that a crash leaves either the old or the new content: write
// "{name}.tmp" beside it, flush it to disk, rename it over the target. The temporary name ends in
// neither ".json" nor ".wav", so the session list and retention never see it; a leftover from a
// crash is overwritten by the next replacement of that file.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lirra
