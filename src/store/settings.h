// The user's settings: model and defaults, settings.json (read once at start-up, written indented),
// the save_settings body and the snapshot other operations take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "runtime/app_handle.h"
#include "runtime/mutex.h"
#include "runtime/result.h"

namespace lirra {

struct Settings {
  std::optional<std::string> microphone;
  bool nudge_pace = true;
  bool nudge_fillers = true;
  bool nudge_monotone = false;
  bool nudge_talking_too_long = true;
  std::string frequency = "balanced";
  std::string language = "en-US";
  bool keep_recordings = true;
  std::optional<std::uint32_t> retention_days = 30;
  bool hide_on_share = true;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

bool read_settings(json::Reader& r, Settings& out);
Result<Settings> parse_settings(std::string_view text);
void write_settings(json::Writer& w, const Settings& s);
std::string settings_json_compact(const Settings& s);
std::string settings_file_text(const Settings& s);  // the indented form of settings.json

// Defaults when the file is missing, unreadable or not valid settings; never writes.
Settings load_settings();
// A copy of the stored settings; the defaults when the lock is poisoned.
Settings settings_snapshot(Mutex<Settings>& stored);
// Checks the language, writes settings.json, applies, then replaces the stored settings.
Result<void> save_settings(Mutex<Settings>& stored, AppHandle* app, const Settings& settings);

}  // namespace lirra
