/*
 * Resolves the XDG data and cache folders from the environment, falling back under HOME, and
 * creates a chain of folders with owner-only permissions while leaving existing ones as they are.
 */
#include "platform/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace lirra::platform {
namespace {

std::optional<std::filesystem::path> base_folder(const char* variable,
                                                 const std::filesystem::path& under_home) {
  // Relative values are ignored, as the XDG base-directory rules require.
  if (const char* xdg = std::getenv(variable); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_folder() {
  return base_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::optional<std::filesystem::path> user_cache_folder() {
  return base_folder("XDG_CACHE_HOME", ".cache");
}

std::error_code create_private_folders(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  struct stat st {};
  // Walks up from dir, collecting each missing path; lstat stops the walk at the first existing
  // entry, even a dangling link, and any error other than ENOENT stops it too.
  for (std::filesystem::path p = dir; !p.empty() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Created outermost first, so each parent exists before its child; EEXIST is tolerated when
  // another process creates one meanwhile.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::system_category()};
  // A file of that name in the way, or a link to one, is no folder.
  if (::stat(dir.c_str(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISDIR(st.st_mode)) return {ENOTDIR, std::system_category()};
  return {};
}

}  // namespace lirra::platform
