#include "lib/list_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "lib/list_index_file.h"
#include "runtime/os_error.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

// The clock file timestamps are taken from: a status change after now gets a time at least this.
std::int64_t coarse_now_ns() {
  std::timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

SessionListItem list_item(const Record& r, std::optional<std::uint32_t> score) {
  const Summary& s = r.summary;
  return {r.id,      r.title,   s.started_at,      s.duration_secs, s.talk_secs,
          s.avg_wpm, s.fillers, s.fillers_per_min, score,           r.has_audio};
}

// Equal start times keep the listing order.
void sort_newest_first(std::vector<SessionListItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const SessionListItem& a, const SessionListItem& b) {
                     return a.started_at > b.started_at;
                   });
}

// A link named like a record is none of ours: its file may be anywhere.
bool is_link(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_symlink(ec);
}

bool recording_exists(const fs::path& dir, const std::string& id) {
  // Links followed, as load_record asks.
  struct stat st {};
  return ::stat((dir / (id + ".wav")).c_str(), &st) == 0;
}

}  // namespace

Result<std::vector<SessionListItem>> list_records_uncached() {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return os_error(ec);

  std::vector<SessionListItem> items;
  // A failed step of the listing ends it; entries already read are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    // extension() is empty for ".json" and "..", as a name whose only dot leads has none.
    if (path.extension() != ".json" || is_link(*it)) continue;
    auto record = load_record(path.stem().string());
    if (!record) continue;
    items.push_back(list_item(*record, build_insights(*record).score));
  }
  sort_newest_first(items);
  return items;
}

struct SessionListCache::Listed {
  fs::path path;
  std::string id;
  std::optional<Cached> cached;  // none until known; none afterwards when the file cannot be read
  bool reused = false;
};

void SessionListCache::load_index(const fs::path& folder) {
  folder_ = folder;
  loaded_ = true;
  entries_.clear();
  auto saved = read_index(folder_);
  index_current_ = saved.has_value();
  if (!saved) return;
  for (IndexEntry& e : *saved) {
    std::string id = e.id;
    entries_.emplace(std::move(id), Cached{std::move(e), true});
  }
}

bool SessionListCache::take_if_unchanged(Listed& l) {
  const auto known = entries_.find(l.id);
  if (known == entries_.end() || !known->second.settled) return false;
  struct stat st {};
  if (::stat(l.path.c_str(), &st) != 0 || !(known->second.entry.identity == identity_of(st)))
    return false;
  l.cached = std::move(known->second);
  l.reused = true;
  return true;
}

void SessionListCache::read_entry(Listed& l, std::int64_t settled_before) {
  struct stat st {};
  auto bytes = read_whole_file(l.path, kReadLimit, &st);
  if (!bytes) return;  // as load_record: skipped, and tried again next time
  Cached& c = l.cached.emplace();
  c.entry.id = l.id;
  c.entry.identity = identity_of(st);
  c.settled = c.entry.identity.ctime_ns < settled_before;
  if (auto record = parse_record(*bytes)) {
    record->id = l.id;
    record->has_audio = false;  // the recording's own, looked up at each listing
    c.entry.item = list_item(*record, build_insights(*record).score);
  }
}

void SessionListCache::read_unknown(std::vector<Listed>& listed, std::int64_t settled_before) {
  std::vector<Listed*> unknown;
  for (Listed& l : listed)
    if (!l.reused) unknown.push_back(&l);
  reads_ = unknown.size();
  // Records are read and scored independently, so a start without an index reads them on a few
  // threads; few enough that the largest records (kReadLimit) still fit in memory together.
  const std::size_t threads =
      std::min<std::size_t>({unknown.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < unknown.size();)
      read_entry(*unknown[i], settled_before);
  };
  std::vector<std::future<void>> helpers;
  try {
    for (std::size_t t = 1; t < threads; ++t)
      helpers.push_back(std::async(std::launch::async, work));
  } catch (const std::system_error&) {
    // No thread to be had: the ones running share the work.
  }
  work();
  for (auto& h : helpers) h.get();  // a failure in a helper is this call's
}

void SessionListCache::save_index(const std::vector<Listed>& listed) {
  std::vector<IndexEntry> saved;
  for (const Listed& l : listed)
    if (l.cached && l.cached->settled) saved.push_back(l.cached->entry);
  index_current_ = write_index(folder_, saved);
}

Result<std::vector<SessionListItem>> SessionListCache::list() {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  if (!loaded_ || *dir != folder_) load_index(*dir);
  // Taken before any file is looked at, so that a change during this listing counts as recent.
  const std::int64_t settled_before = coarse_now_ns() - settle_.count();
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return os_error(ec);

  const std::size_t was_settled = static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& e) { return e.second.settled; }));
  std::vector<Listed> listed;
  std::size_t reused = 0;
  // The same steps as reading every record (list_records_uncached); a failed step of the listing
  // ends it, and the entries already read are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".json" || is_link(*it)) continue;
    std::string id = path.stem().string();
    if (!is_valid_session_id(id)) continue;  // load_record refuses it before reading
    Listed& l = listed.emplace_back(Listed{path, std::move(id), std::nullopt, false});
    reused += take_if_unchanged(l);
  }
  read_unknown(listed, settled_before);

  // Saved when its settled entries are not the ones on disk: one left or changed, or a new one.
  bool changed = !index_current_ || reused != was_settled;
  std::vector<SessionListItem> items;
  for (const Listed& l : listed) {
    if (!l.cached) continue;
    changed = changed || (!l.reused && l.cached->settled);
    if (const auto& item = l.cached->entry.item) {
      items.push_back(*item);
      items.back().has_audio = recording_exists(*dir, l.id);
    }
  }
  if (changed) save_index(listed);
  entries_.clear();
  for (Listed& l : listed)
    if (l.cached) entries_.emplace(std::move(l.id), std::move(*l.cached));
  sort_newest_first(items);
  return items;
}

}  // namespace lirra
