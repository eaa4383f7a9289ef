#include "lib/session_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "json/writer.h"
#include "lib/list_index_file.h"
#include "runtime/os_error.h"
#include "runtime/utf8.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/recording_file.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTitleLimit = 80;
// The largest file a WAV header can describe (its RIFF size is 32-bit); anything beyond is not
// a recording of ours.
constexpr std::size_t kRecordingLimit = std::size_t{8} + UINT32_MAX;

// Removes the file when something is there; a missing file is no error.
Result<void> remove_if_present(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ok();
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) return os_error(ec);
  return ok();
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::optional<std::string> normalize_title(std::string_view title) {
  const auto* p = reinterpret_cast<const uint8_t*>(title.data());
  const auto n = static_cast<int32_t>(title.size());
  // Titles come from the page as valid UTF-8 (the JSON reader refuses anything else).
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (!u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (!u_isUWhiteSpace(c)) break;
    end = prev;
  }
  if (begin == end) return std::nullopt;
  int32_t cut = begin;
  for (std::size_t count = 0; cut < end && count < kTitleLimit; ++count) U8_FWD_1(p, cut, end);
  return std::string(
      title.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(cut - begin)));
}

Result<void> open_main(AppHandle& app, std::string_view view,
                       const std::optional<std::string>& id) {
  auto main = app.window("main");
  if (!main) return err("No main window.");
  if (auto shown = main->show(); !shown) return shown;
  (void)main->unminimize();
  if (auto focused = main->set_focus(); !focused) return focused;
  std::string payload;
  json::Writer w(payload);
  w.begin_object().key("view").string(view).key("id").string_or_null(id).end_object();
  app.emit_to("main", kNavigate, std::move(payload));
  return ok();
}

// Only what the history can show counts: each record file and its session's recording. A running
// session's recording and checkpoint, and temporaries, are not yet a session the user can see.
std::uint64_t storage_usage() {
  auto dir = sessions_dir();
  if (!dir) return 0;
  std::unique_ptr<DIR, DirCloser> d(opendir(dir->c_str()));
  if (!d) return 0;
  std::set<std::string> records;
  std::map<std::string, std::uint64_t> recordings;
  std::uint64_t total = 0;
  while (dirent* e = readdir(d.get())) {
    const std::string_view name = e->d_name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) continue;
    const std::string id(name.substr(0, dot));
    const std::string_view extension = name.substr(dot + 1);
    if (!is_valid_session_id(id) || (extension != "json" && extension != "wav")) continue;
    struct stat st {};
    if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (extension == "json") {
      records.insert(id);
      total += size;
    } else {
      recordings[id] = size;
    }
  }
  for (const auto& [id, size] : recordings)
    if (records.contains(id)) total += size;
  return total;
}

Result<std::string> read_recording(std::string_view id) {
  auto path = recording_path(id);
  if (!path) return std::move(path).take_error();
  auto bytes = read_whole_file(*path, kRecordingLimit);
  if (!bytes) return err(std::string(kNoRecording));
  return std::move(*bytes);
}

Result<void> rename_session(AppHandle& app, std::string_view id, std::string_view title) {
  auto record = load_record(id);
  if (!record) return std::move(record).take_error();
  record->title = normalize_title(title);
  if (auto saved = save_record(*record); !saved) return saved;
  app.emit(kSessionsChanged, "null");
  return ok();
}

Result<void> delete_session(AppHandle& app, std::string_view id) {
  auto record = record_path(id);
  if (!record) return std::move(record).take_error();
  auto recording = recording_path(id);
  if (!recording) return std::move(recording).take_error();
  if (auto r = remove_if_present(*record); !r) return r;
  if (auto r = remove_if_present(*recording); !r) return r;
  app.emit(kSessionsChanged, "null");
  return ok();
}

// The folder is emptied, not replaced: where it is a link (sessions kept on another disk) the
// link stays and what it leads to goes. The files of the sessions being written stay whole.
Result<void> delete_all_data(AppHandle& app, const std::set<std::string>& in_use) {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  std::unique_ptr<DIR, DirCloser> d(opendir(dir->c_str()));
  if (!d) return os_error();
  std::optional<Error> failed;
  errno = 0;
  while (dirent* e = readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || in_use.contains(std::string(name.substr(0, name.find('.')))))
      continue;
    struct stat st {};
    std::error_code ec;
    if (fstatat(dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      fs::remove_all(*dir / e->d_name, ec);
    else if (unlinkat(dirfd(d.get()), e->d_name, 0) != 0 && errno != ENOENT)
      ec.assign(errno, std::system_category());
    if (ec && !failed) failed = os_error(ec);
    errno = 0;
  }
  if (errno != 0 && !failed) failed = os_error();
  if (failed) return std::move(*failed);
  remove_index();  // it holds the titles and scores of the sessions just deleted
  app.emit(kSessionsChanged, "null");
  return ok();
}

std::optional<std::string> take_crash_report() {
  const auto path = crash_report_path();
  if (!path) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::error_code ec;
  fs::remove(*path, ec);
  return text;
}

}  // namespace lirra
