/*
 * Loads and saves one session's record file by identifier. Paths come from record_path and
 * recording_path, so a bad identifier fails before any file is read or written. Loading rebuilds
 * id and has_audio from the request and the disk instead of keeping what the stored bytes say.
 */
#include "store/record_store.h"

#include <system_error>

#include "store/files.h"
#include "store/paths.h"

namespace lirra {

Result<Record> load_record(std::string_view id) {
  auto path = record_path(id);
  if (!path) return std::move(path).take_error();
  auto bytes = read_whole_file(*path);
  if (!bytes) return err("Session not found.");
  auto record = parse_record(*bytes);
  if (!record) return record;
  record->id = std::string(id);
  auto audio = recording_path(id);
  if (!audio) return std::move(audio).take_error();
  std::error_code ec;
  // Any error from the existence check goes into ec, so has_audio is simply false rather than the
  // load failing.
  record->has_audio = std::filesystem::exists(*audio, ec);
  return record;
}

Result<void> save_record(const Record& record) {
  const std::string bytes = serialize_record(record);
  auto path = record_path(record.id);
  if (!path) return std::move(path).take_error();
  return replace_file(*path, bytes);
}

}  // namespace lirra
