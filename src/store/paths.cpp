/*
 * Builds the application-data paths fresh on every call, and creates the sessions folder whenever
 * a path inside it is asked for.
 */
#include "store/paths.h"

#include <string>

#include "platform/data_folder.h"
#include "runtime/os_error.h"

namespace lirra {
namespace {

Result<std::filesystem::path> session_file(std::string_view id, std::string_view extension) {
  auto dir = sessions_dir();
  if (!dir) return dir;
  // The folder is found and created before the id is checked.
  if (!is_valid_session_id(id)) return err("Invalid session id.");
  return *dir / (std::string(id) + std::string(extension));
}

}  // namespace

bool is_valid_session_id(std::string_view id) {
  // Only digits pass: "0042" is valid, while "" and "12a" are not, so an id can carry no separator
  // or dot and its files stay inside the sessions folder.
  if (id.empty()) return false;
  for (char c : id)
    if (c < '0' || c > '9') return false;
  return true;
}

Result<std::filesystem::path> app_data_folder() {
  auto base = platform::user_data_folder();
  if (!base) return err("unknown path");
  return *base / kAppIdentifier;
}

Result<std::filesystem::path> sessions_dir() {
  auto folder = app_data_folder();
  if (!folder) return folder;
  auto dir = *folder / "sessions";
  // A non-zero error code from the platform becomes the system's text.
  if (auto ec = platform::create_private_folders(dir)) return os_error(ec);
  return dir;
}

Result<std::filesystem::path> record_path(std::string_view id) {
  return session_file(id, ".json");
}

Result<std::filesystem::path> recording_path(std::string_view id) {
  return session_file(id, ".wav");
}

Result<std::filesystem::path> settings_path() {
  auto folder = app_data_folder();
  if (!folder) return folder;
  return *folder / "settings.json";
}

std::optional<std::filesystem::path> crash_report_path() {
  auto folder = app_data_folder();
  if (!folder) return std::nullopt;
  return *folder / "last-crash.txt";
}

}  // namespace lirra
