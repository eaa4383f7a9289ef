// The session report of one saved record: build_insights (score, at most three tips tied to
// moments of the session, strengths) and its JSON form. A pure function of the record, computed
// afresh whenever a report is needed; nothing of it is stored in the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "store/record.h"

namespace lirra {

struct Tip {
  std::string title;
  std::string detail;
  std::optional<double> at;  // session-clock second the tip points to
  double priority = 0;       // orders the tips; not part of the JSON form
  bool operator==(const Tip&) const = default;
};

struct Insights {
  std::optional<std::uint32_t> score;  // 0..100; none exactly when the record is not transcribed
  std::vector<Tip> tips;               // at most 3, highest priority first
  std::vector<std::string> strengths;  // at most 3, in the order found
  bool operator==(const Insights&) const = default;
};

// The history keeps each record's score (and list item) in its index, keyed by this: raise it with
// any change to the score build_insights gives or to what parse_record reads, so that no saved
// score outlives the code that computed it.
inline constexpr std::uint32_t kScoreVersion = 1;

Insights build_insights(const Record& record);

// {"score":..,"tips":[{"title":..,"detail":..,"at":..}],"strengths":[..]}
void write_insights(json::Writer& w, const Insights& insights);

}  // namespace lirra
