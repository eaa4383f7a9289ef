// The two read commands of the saved sessions: list_sessions (every readable record, newest
// first, with its report score) and get_session (one record with its report and the score of the
// session before it). list_records and session_detail give the typed values; list_sessions and
// get_session answer the commands' JSON text. Every call lists the folder again, but reads only the
// records that changed since the last listing (lib/list_cache.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "insights/insights.h"
#include "json/writer.h"
#include "runtime/result.h"
#include "store/record.h"

namespace lirra {

struct SessionListItem {
  std::string id;  // the file name without ".json"
  std::optional<std::string> title;
  std::uint64_t started_at = 0;
  double duration_secs = 0;
  double talk_secs = 0;
  std::optional<std::uint32_t> avg_wpm;
  std::uint64_t fillers = 0;
  double fillers_per_min = 0;
  std::optional<std::uint32_t> score;
  bool has_audio = false;  // whether the recording file exists
  bool operator==(const SessionListItem&) const = default;
};

struct SessionDetail {
  Record record;
  Insights insights;
  std::optional<std::uint32_t> previous_score;
};

// Every file "{id}.json" of the sessions folder that loads as a record, sorted by started_at,
// newest first (equal times keep the listing order). Files that do not load, and links, are left
// out; only a folder that cannot be named, created or opened is an error.
Result<std::vector<SessionListItem>> list_records();

// The record of id, its report, and the score of the newest scored session that started strictly
// earlier, from the same list as list_records.
Result<SessionDetail> session_detail(std::string_view id);

void write_session_list_item(json::Writer& w, const SessionListItem& item);
void write_session_detail(json::Writer& w, const SessionDetail& detail);

// The commands' replies: a JSON array of SessionListItem, and a SessionDetail object.
Result<std::string> list_sessions();
// With timeline_slots, the record's timeline is only its loudest point in each of that many parts
// of the session (loudest_per_slot): what the report's strip shows, at a fraction of the size.
Result<std::string> get_session(std::string_view id,
                                std::optional<std::uint32_t> timeline_slots = std::nullopt);

}  // namespace lirra
