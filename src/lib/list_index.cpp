#include "lib/list_index.h"

#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "insights/insights.h"
#include "runtime/utf8.h"
#include "store/paths.h"

namespace lirra {
namespace {

// Layout, every number little-endian:
//   "LIRRAIDX", u32 format, u32 kScoreVersion, u32 length + the sessions folder, u32 count,
//   count entries, u64 FNV-1a of everything before it.
// An entry: u32 length + id, u64 inode, u64 size, i64 mtime_ns, i64 ctime_ns, u8 flags, and for a
// record: [u32 length + title], u64 started_at, f64 duration_secs, f64 talk_secs, [u32 avg_wpm],
// u64 fillers, f64 fillers_per_min, [u32 score], the bracketed ones only when their flag is set.
constexpr std::string_view kMagic = "LIRRAIDX";
constexpr std::uint32_t kFormat = 1;

enum Flag : std::uint8_t { kRecord = 1, kTitle = 2, kAvgWpm = 4, kScore = 8 };
constexpr std::uint8_t kAllFlags = kRecord | kTitle | kAvgWpm | kScore;
// The smallest entry (a one-digit id of no record): the bound on a count before it is believed.
constexpr std::size_t kMinEntry = 4 + 1 + 4 * 8 + 1;

class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  void u8(std::uint8_t v) { s_.push_back(static_cast<char>(v)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void text(std::string_view t) {
    u32(static_cast<std::uint32_t>(t.size()));
    s_.append(t);
  }

 private:
  std::string& s_;
};

// Every read answers false past the end, and then keeps answering false.
class In {
 public:
  explicit In(std::string_view s) : s_(s) {}
  bool u8(std::uint8_t& v) {
    if (s_.empty()) return false;
    v = static_cast<std::uint8_t>(s_[0]);
    s_.remove_prefix(1);
    return true;
  }
  bool u32(std::uint32_t& v) { return little_endian(v, 4); }
  bool u64(std::uint64_t& v) { return little_endian(v, 8); }
  bool i64(std::int64_t& v) {
    std::uint64_t u = 0;
    if (!u64(u)) return false;
    v = static_cast<std::int64_t>(u);
    return true;
  }
  // Finite only: no record's JSON holds anything else.
  bool f64(double& v) {
    std::uint64_t u = 0;
    if (!u64(u)) return false;
    v = std::bit_cast<double>(u);
    return std::isfinite(v);
  }
  bool text(std::string& t) {
    std::uint32_t n = 0;
    if (!u32(n) || n > s_.size()) return false;
    t.assign(s_.substr(0, n));
    s_.remove_prefix(n);
    return true;
  }
  std::size_t left() const { return s_.size(); }

 private:
  template <class T>
  bool little_endian(T& v, int bytes) {
    if (s_.size() < static_cast<std::size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= static_cast<T>(static_cast<unsigned char>(s_[static_cast<std::size_t>(i)])) << (8 * i);
    s_.remove_prefix(static_cast<std::size_t>(bytes));
    return true;
  }
  std::string_view s_;
};

void write_entry(Out& out, const IndexEntry& e) {
  out.text(e.id);
  out.u64(e.identity.inode);
  out.u64(e.identity.size);
  out.i64(e.identity.mtime_ns);
  out.i64(e.identity.ctime_ns);
  if (!e.item) {
    out.u8(0);
    return;
  }
  const SessionListItem& item = *e.item;
  out.u8(static_cast<std::uint8_t>(kRecord | (item.title ? kTitle : 0) |
                                   (item.avg_wpm ? kAvgWpm : 0) | (item.score ? kScore : 0)));
  if (item.title) out.text(*item.title);
  out.u64(item.started_at);
  out.f64(item.duration_secs);
  out.f64(item.talk_secs);
  if (item.avg_wpm) out.u32(*item.avg_wpm);
  out.u64(item.fillers);
  out.f64(item.fillers_per_min);
  if (item.score) out.u32(*item.score);
}

bool read_optional_u32(In& in, bool present, std::optional<std::uint32_t>& out) {
  if (!present) return true;
  std::uint32_t v = 0;
  if (!in.u32(v)) return false;
  out = v;
  return true;
}

bool read_entry(In& in, IndexEntry& e) {
  std::uint8_t flags = 0;
  if (!in.text(e.id) || !is_valid_session_id(e.id) || !in.u64(e.identity.inode) ||
      !in.u64(e.identity.size) || !in.i64(e.identity.mtime_ns) || !in.i64(e.identity.ctime_ns) ||
      !in.u8(flags) || (flags & ~kAllFlags) != 0)
    return false;
  if (!(flags & kRecord)) return flags == 0;
  SessionListItem& item = e.item.emplace();
  item.id = e.id;
  if (flags & kTitle) {
    if (!in.text(item.title.emplace()) || !is_valid_utf8(*item.title)) return false;
  }
  return in.u64(item.started_at) && in.f64(item.duration_secs) && in.f64(item.talk_secs) &&
         read_optional_u32(in, flags & kAvgWpm, item.avg_wpm) && in.u64(item.fillers) &&
         in.f64(item.fillers_per_min) && read_optional_u32(in, flags & kScore, item.score) &&
         (!item.score || *item.score <= 100);
}

}  // namespace

// FNV-1a: enough to tell a damaged file, and the index is no defence against its own user.
std::uint64_t index_checksum(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3;
  return h;
}

FileIdentity identity_of(const struct stat& st) {
  constexpr std::int64_t kNs = 1'000'000'000;
  return {static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

std::string encode_index(std::string_view folder, const std::vector<IndexEntry>& entries) {
  std::string s(kMagic);
  Out out(s);
  out.u32(kFormat);
  out.u32(kScoreVersion);
  out.text(folder);
  out.u32(static_cast<std::uint32_t>(entries.size()));
  for (const IndexEntry& e : entries) write_entry(out, e);
  out.u64(index_checksum(s));
  return s;
}

std::optional<std::vector<IndexEntry>> decode_index(std::string_view bytes,
                                                    std::string_view folder) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  In sum(bytes.substr(body.size()));
  std::uint64_t checksum = 0;
  if (!sum.u64(checksum) || checksum != index_checksum(body)) return std::nullopt;

  In in(body.substr(kMagic.size()));
  std::uint32_t format = 0, score_version = 0, count = 0;
  std::string stored_folder;
  if (!in.u32(format) || format != kFormat || !in.u32(score_version) ||
      score_version != kScoreVersion || !in.text(stored_folder) || stored_folder != folder ||
      !in.u32(count) || count > in.left() / kMinEntry)
    return std::nullopt;
  std::vector<IndexEntry> entries(count);
  std::unordered_set<std::string_view> ids;
  for (IndexEntry& e : entries)
    if (!read_entry(in, e) || !ids.insert(e.id).second) return std::nullopt;
  if (in.left() != 0) return std::nullopt;
  return entries;
}

}  // namespace lirra
