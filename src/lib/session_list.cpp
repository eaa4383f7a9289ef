/*
 * Answers the two read commands of the saved sessions. list_records returns the listing of one
 * SessionListCache kept for the whole program behind a mutex. session_detail loads one record,
 * builds its insights and takes the previous score from that same listing. list_sessions and
 * get_session turn these values into JSON text through the two writers, and get_session may first
 * thin the record's timeline.
 */
#include "lib/session_list.h"

#include <mutex>

#include "lib/list_cache.h"
#include "lib/timeline_slots.h"
#include "store/record_store.h"

namespace lirra {

Result<std::vector<SessionListItem>> list_records() {
  // One list for the whole program: commands run on the event loop, tests on threads of their own.
  static std::mutex mutex;
  // As a function-local static, the cache is built on the first call and lives on across calls, so
  // each listing starts from what the one before left.
  static SessionListCache cache;
  std::lock_guard lock(mutex);
  return cache.list();
}

Result<SessionDetail> session_detail(std::string_view id) {
  auto record = load_record(id);
  if (!record) return std::move(record).take_error();
  SessionDetail detail{std::move(*record), {}, std::nullopt};
  detail.insights = build_insights(detail.record);
  auto list = list_records();
  if (!list) return std::move(list).take_error();
  // The list runs newest first, so the first scored item that started strictly earlier is the
  // nearest one. The record itself has an equal start and is skipped. Example: for a record
  // starting at 300, items at 300 (score 70), 200 (no score) and 100 (score 60) give 60.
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
    // Only the reply's copy of the timeline is thinned; the record file is not written here.
    r.timeline = loudest_per_slot(r.timeline, r.summary.duration_secs, *timeline_slots);
  }
  std::string out;
  json::Writer w(out);
  write_session_detail(w, *detail);
  return out;
}

}  // namespace lirra
