// Starting a verified installer: written to a new private folder, made executable, and started in a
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

// Writes bytes to {parent}/lirra-update-XXXXXX/{file_name} (mode 0700) and starts it with the one
// argument, stdin from /dev/null and no other descriptor of ours beyond stdout and stderr.
// Answers once the program has been executed.
Result<void> start_installer(const std::filesystem::path& parent, const std::string& file_name,
                             std::string_view bytes, const std::string& argument);

}  // namespace lirra::updater
