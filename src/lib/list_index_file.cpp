#include "lib/list_index_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/data_folder.h"
#include "runtime/fd.h"
#include "store/files.h"
#include "store/paths.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndexName = "history.index";
// A few hundred bytes a session: far more than any history holds.
constexpr std::size_t kIndexLimit = std::size_t{64} << 20;

std::optional<fs::path> index_folder() {
  auto cache = platform::user_cache_folder();
  if (!cache) return std::nullopt;
  return *cache / kAppIdentifier;
}

}  // namespace

std::optional<fs::path> index_path() {
  auto folder = index_folder();
  if (!folder) return std::nullopt;
  return *folder / kIndexName;
}

std::optional<std::vector<IndexEntry>> read_index(const fs::path& sessions_folder) {
  const auto path = index_path();
  if (!path) return std::nullopt;
  struct stat st {};
  const auto bytes = read_whole_file(*path, kIndexLimit, &st);
  // Another user's file, or one others may write, could say anything about our records.
  if (!bytes || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) return std::nullopt;
  return decode_index(*bytes, sessions_folder.string());
}

bool write_index(const fs::path& sessions_folder, const std::vector<IndexEntry>& entries) {
  const auto folder = index_folder();
  if (!folder || platform::create_private_folders(*folder)) return false;
  const std::string bytes = encode_index(sessions_folder.string(), entries);
  // A name of its own for each write: two programs writing at once never share a file.
  std::string tmp = (*folder / kIndexName).string() + ".XXXXXX";
  Fd fd(::mkostemp(tmp.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), bytes) || !fd.close() ||
      std::rename(tmp.c_str(), (*folder / kIndexName).c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void remove_index() {
  if (const auto path = index_path()) ::unlink(path->c_str());
}

}  // namespace lirra
