// The commands that act on the session files or the main window: open_main, storage_usage,
// read_recording, rename_session, delete_session, delete_all_data, take_crash_report. Each event
// is sent only on success, just before the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "runtime/app_handle.h"
#include "runtime/result.h"

namespace lirra {

inline constexpr std::string_view kSessionsChanged = "lirra://sessions-changed";
inline constexpr std::string_view kNavigate = "lirra://navigate";

Result<void> open_main(AppHandle& app, std::string_view view, const std::optional<std::string>& id);
std::uint64_t storage_usage();
Result<std::string> read_recording(std::string_view id);
Result<void> rename_session(AppHandle& app, std::string_view id, std::string_view title);
Result<void> delete_session(AppHandle& app, std::string_view id);
// Leaves the files of the sessions `in_use` (every name "{id}." begins with).
Result<void> delete_all_data(AppHandle& app, const std::set<std::string>& in_use);
std::optional<std::string> take_crash_report();

// White_Space trimmed from both ends, then cut to 80 scalar values; none when nothing is left.
std::optional<std::string> normalize_title(std::string_view title);

}  // namespace lirra
