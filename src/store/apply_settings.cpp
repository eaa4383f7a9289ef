/*
 * apply_settings runs the capture exclusion and then the retention pass, neither depending on how
 * the other went. The capture part finds the window named "overlay", takes its native handle and
 * sets its display affinity. The retention part reads the clock and hands delete_old_recordings a
 * "now", from which it derives a cut-off. That function then walks the sessions folder once,
 * unlinking each old ".wav" entry.
 */
#include "store/apply_settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/display_affinity.h"
#include "store/paths.h"

namespace lirra {
namespace {

void report_capture_failure(const std::string& why) {
  std::fprintf(stderr, "could not change screen-capture visibility: %s\n", why.c_str());
}

// The text after the last dot; a name whose only dot leads it, and "..", have none.
bool has_wav_extension(std::string_view name) {
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "wav";
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

void delete_old_recordings(const std::filesystem::path& sessions,
                           std::optional<std::uint32_t> retention_days, std::uint64_t now_ticks) {
  if (!retention_days) return;
  // The arithmetic is done in 64 bits from the start, since days times seconds times ticks would
  // overflow 32 bits after only a few days.
  const std::uint64_t span = std::uint64_t{*retention_days} * 86400 * platform::kTicksPerSecond;
  // A cut-off before the clock's start would match nothing.
  if (span > now_ticks) return;
  // An entry whose modification time equals the cut-off is kept: only strictly older ones are
  // removed.
  const std::uint64_t cutoff = now_ticks - span;
  std::unique_ptr<DIR, DirCloser> dir(opendir(sessions.c_str()));
  if (!dir) return;
  const int dfd = dirfd(dir.get());
  // ".." passes the name test below but is then rejected by has_wav_extension; cheap name checks
  // come after the stat, so every entry costs one fstatat.
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == ".") continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW dates a symbolic link by its own time, and unlinkat then removes the
    // link rather than what it points to.
    if (fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (platform::ticks_from_timespec(st.st_mtim) >= cutoff) continue;
    if (!has_wav_extension(name)) continue;
    // With flag 0, unlinkat refuses directories, so a folder named like a recording is never
    // removed.
    unlinkat(dfd, entry->d_name, 0);  // a folder or a locked file stays; that is fine
  }
}

// A missing app or overlay window is skipped silently; only a failed handle lookup or affinity
// call reaches standard error.
void apply_capture_exclusion(AppHandle* app, bool hide_on_share) {
  if (!app) return;
  auto overlay = app->window("overlay");
  if (!overlay) return;
  auto handle = overlay->native_handle();
  if (!handle) {
    report_capture_failure(handle.error());
    return;
  }
  const auto affinity =
      hide_on_share ? platform::kAffinityExcludeFromCapture : platform::kAffinityNone;
  if (!platform::set_window_display_affinity(*handle, affinity))
    report_capture_failure("SetWindowDisplayAffinity failed");
}

void apply_retention(std::optional<std::uint32_t> retention_days) {
  auto dir = sessions_dir();
  // Without a sessions folder there is nothing to prune.
  if (!dir) return;
  delete_old_recordings(*dir, retention_days, platform::precise_utc_ticks());
}

void apply_settings(AppHandle* app, const Settings& settings) {
  apply_capture_exclusion(app, settings.hide_on_share);
  apply_retention(settings.retention_days);
}

}  // namespace lirra
