// A verified installer: kept in a new private folder, then made executable and started in a
// session of its own so that it outlives the program that starts it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace lirra::updater {

// The last path segment of the installer's address when it is a plain file name, else a fixed one:
// the manifest must not choose where the file lands.
std::string installer_file_name(std::string_view url);

// Writes bytes to {parent}/lirra-update-XXXXXX/{file_name} (the folder 0700, the file 0600) and
// answers the file's path.
Result<std::filesystem::path> keep_installer(const std::filesystem::path& parent,
                                             const std::string& file_name, std::string_view bytes);

// Makes a kept installer executable (0700) and starts it with the one argument, stdin from
// /dev/null and no other descriptor of ours beyond stdout and stderr. Answers once the program
// has been executed.
Result<void> start_installer(const std::filesystem::path& path, const std::string& argument);

}  // namespace lirra::updater
