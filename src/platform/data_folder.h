// The per-user base folders: application data ($XDG_DATA_HOME, else ~/.local/share) and cache
// ($XDG_CACHE_HOME, else ~/.cache), none when neither gives an absolute path; and the private
// creation of folders in them.
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace lirra::platform {

std::optional<std::filesystem::path> user_data_folder();
std::optional<std::filesystem::path> user_cache_folder();

// Creates dir and every missing parent 0700, as the XDG base-directory rules ask: what the data
// folder holds (transcripts, recordings, the pages' sign-in) is the user's alone. Folders that
// exist keep their permissions. An error also when dir is not a folder afterwards.
std::error_code create_private_folders(const std::filesystem::path& dir);

}  // namespace lirra::platform
