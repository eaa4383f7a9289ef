/*
 * Writes an Insights value as one JSON object holding score, tips and strengths. A missing score
 * or tip moment becomes null, and tip priority is not written.
 */
#include "insights/insights.h"

namespace lirra {

void write_insights(json::Writer& w, const Insights& insights) {
  w.begin_object().key("score").u64_or_null(insights.score).key("tips").begin_array();
  for (const Tip& tip : insights.tips) {
    w.begin_object()
        .key("title")
        .string(tip.title)
        .key("detail")
        .string(tip.detail)
        .key("at")
        .f64_or_null(tip.at)
        .end_object();
  }
  w.end_array().key("strengths").begin_array();
  for (const std::string& s : insights.strengths) w.string(s);
  w.end_array().end_object();
}

}  // namespace lirra
