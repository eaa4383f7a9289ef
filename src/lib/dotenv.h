// The optional .env file: NAME=value lines loaded into the process environment at start-up.
// Variables that are already set win. Loading stops at the first entry that cannot be parsed;
// entries before it stay set.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lirra {

// The first regular file named ".env" in start or one of its parents.
std::optional<std::filesystem::path> find_dotenv(const std::filesystem::path& start);

// Applies the entries of text in order; answers how many entries were read before the end or the
// first bad one.
std::size_t apply_dotenv_text(std::string_view text);

// Finds and applies the file from the working folder; every failure is ignored.
void load_dotenv();

}  // namespace lirra
