// The application-data folder and the names of its files. Nothing is cached: every call finds the
// folder again, so a folder removed behind the program's back is created again on the next use.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/result.h"

namespace lirra {

inline constexpr std::string_view kAppIdentifier = "ca.ostrel.lirra";

// Not empty and only the ASCII digits 0-9.
bool is_valid_session_id(std::string_view id);

Result<std::filesystem::path> app_data_folder();  // "unknown path" when it cannot be found
Result<std::filesystem::path> sessions_dir();     // creates the folder and its parents
Result<std::filesystem::path> record_path(std::string_view id);     // sessions/{id}.json
Result<std::filesystem::path> recording_path(std::string_view id);  // sessions/{id}.wav
Result<std::filesystem::path> settings_path();
std::optional<std::filesystem::path> crash_report_path();

}  // namespace lirra
