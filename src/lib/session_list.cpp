#include "lib/session_list.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "lib/timeline_slots.h"
#include "runtime/os_error.h"
#include "store/paths.h"
#include "store/record_store.h"

namespace lirra {
namespace {

SessionListItem list_item(const Record& r, std::optional<std::uint32_t> score) {
  const Summary& s = r.summary;
  return {r.id,      r.title,   s.started_at,      s.duration_secs, s.talk_secs,
          s.avg_wpm, s.fillers, s.fillers_per_min, score,           r.has_audio};
}

}  // namespace

Result<std::vector<SessionListItem>> list_records() {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec);
  if (ec) return os_error(ec);

  std::vector<SessionListItem> items;
  // A failed step of the listing ends it; entries already read are kept.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    // extension() is empty for ".json" and "..", as a name whose only dot leads has none.
    if (path.extension() != ".json") continue;
    auto record = load_record(path.stem().string());
    if (!record) continue;
    items.push_back(list_item(*record, build_insights(*record).score));
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const SessionListItem& a, const SessionListItem& b) {
                     return a.started_at > b.started_at;
                   });
  return items;
}

Result<SessionDetail> session_detail(std::string_view id) {
  auto record = load_record(id);
  if (!record) return std::move(record).take_error();
  SessionDetail detail{std::move(*record), {}, std::nullopt};
  detail.insights = build_insights(detail.record);
  auto list = list_records();
  if (!list) return std::move(list).take_error();
  for (const SessionListItem& item : *list) {
    if (item.started_at < detail.record.summary.started_at && item.score) {
      detail.previous_score = item.score;
      break;
    }
  }
  return detail;
}

void write_session_list_item(json::Writer& w, const SessionListItem& item) {
  w.begin_object()
      .key("id")
      .string(item.id)
      .key("title")
      .string_or_null(item.title)
      .key("started_at")
      .u64(item.started_at)
      .key("duration_secs")
      .f64(item.duration_secs)
      .key("talk_secs")
      .f64(item.talk_secs)
      .key("avg_wpm")
      .u64_or_null(item.avg_wpm)
      .key("fillers")
      .u64(item.fillers)
      .key("fillers_per_min")
      .f64(item.fillers_per_min)
      .key("score")
      .u64_or_null(item.score)
      .key("has_audio")
      .boolean(item.has_audio)
      .end_object();
}

void write_session_detail(json::Writer& w, const SessionDetail& detail) {
  w.begin_object().key("record");
  write_record(w, detail.record);
  w.key("insights");
  write_insights(w, detail.insights);
  w.key("previous_score").u64_or_null(detail.previous_score).end_object();
}

Result<std::string> list_sessions() {
  auto items = list_records();
  if (!items) return std::move(items).take_error();
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const SessionListItem& item : *items) write_session_list_item(w, item);
  w.end_array();
  return out;
}

Result<std::string> get_session(std::string_view id, std::optional<std::uint32_t> timeline_slots) {
  auto detail = session_detail(id);
  if (!detail) return std::move(detail).take_error();
  if (timeline_slots) {
    Record& r = detail->record;
    r.timeline = loudest_per_slot(r.timeline, r.summary.duration_secs, *timeline_slots);
  }
  std::string out;
  json::Writer w(out);
  write_session_detail(w, *detail);
  return out;
}

}  // namespace lirra
