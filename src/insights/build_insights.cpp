/*
 * Turns a saved Record into coaching Insights. Six checks run in a fixed order over one Report,
 * and each may add a Tip with a priority, add a strength line and add to the penalty; rates are
 * per talk minute. Tips are then stably sorted by priority, so among equal priorities the earlier
 * check wins, and tips and strengths are cut to three each. A score of 100 minus the penalty,
 * clamped and rounded, is set only for transcribed records.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "dsp/window_stats.h"
#include "insights/fastest_stretch.h"
#include "insights/insights.h"
#include "insights/text_format.h"

namespace lirra {
namespace {

using insights::clock_label;
using insights::one_decimal;

// A phrase of one or two words, in the fixed order in which they are tested.
struct Hedge {
  std::string_view phrase;
  std::string_view first;
  std::string_view second;  // empty for a one-word phrase
};
// Words are compared by exact text, so they must already use these lower-case spellings to match.
constexpr std::array<Hedge, 11> kHedges = {{{"basically", "basically", ""},
                                            {"actually", "actually", ""},
                                            {"literally", "literally", ""},
                                            {"honestly", "honestly", ""},
                                            {"i think", "i", "think"},
                                            {"kind of", "kind", "of"},
                                            {"sort of", "sort", "of"},
                                            {"you know", "you", "know"},
                                            {"i mean", "i", "mean"},
                                            {"i guess", "i", "guess"},
                                            {"just", "just", ""}}};

std::string quoted(std::string_view s) {
  std::string out = "\"";
  out += s;
  out += '"';
  return out;
}

// What the checks build up, in the order they run.
struct Report {
  const Record& record;
  double minutes;  // talk minutes, at least 0.1
  double penalty = 0;
  std::vector<Tip> tips;
  std::vector<std::string> strengths;
};

void check_fillers(Report& rep) {
  const std::vector<Word>& words = rep.record.words;
  std::size_t n = 0;
  std::size_t after_pause = 0;
  const Word* first = nullptr;
  // Each filler text with its count, in order of first occurrence.
  std::vector<std::pair<std::string_view, std::size_t>> groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.filler) continue;
    ++n;
    if (!first) first = &w;
    // A filler counts as after a pause when it opens the list or starts more than 0.6 s after the
    // previous word ends, whatever that word is.
    if (i == 0 || w.start - words[i - 1].end > 0.6) ++after_pause;
    // group_of maps a text to its index in groups; try_emplace inserts only on first sight, and
    // the views point into the record's words, which outlive this call.
    const auto [it, added] = group_of.try_emplace(w.word, groups.size());
    if (added) groups.emplace_back(w.word, 0);
    ++groups[it->second].second;
  }
  // For example, 6 fillers in 5 minutes is 1.2 per minute, which passes the 0.8 bar and adds
  // min(9.6, 25) to the penalty.
  const double rate = static_cast<double>(n) / rep.minutes;
  if (n >= 3 && rate > 0.8) {
    // The highest count; among equals the latest first occurrence.
    std::size_t top = 0;
    for (std::size_t g = 1; g < groups.size(); ++g)
      if (groups[g].second >= groups[top].second) top = g;
    const std::string_view common = groups[top].first;
    Tip tip;
    // The general tip needs fewer than half after a pause; with 6 fillers, 3 after pauses already
    // gives the sentence-start tip.
    if (2 * after_pause < n) {
      tip.title = "Trim the filler words";
      tip.detail = std::to_string(n) + " fillers, " + one_decimal(rate) + " per minute. " +
                   quoted(common) + " was the most common.";
    } else {
      tip.title = "Cut " + quoted(common) + " at the start of sentences";
      tip.detail = std::to_string(after_pause) + " of your " + std::to_string(n) +
                   " fillers came right after a pause. Stay silent a beat longer instead.";
    }
    // first is set whenever n >= 3, so it points at a word here.
    tip.at = first->start;
    tip.priority = rate;
    rep.tips.push_back(std::move(tip));
    rep.penalty += std::min(8 * rate, 25.0);
  } else if (rep.minutes >= 1 && rep.record.transcribed) {
    rep.strengths.emplace_back("Almost no filler words.");
  }
}

void check_fastest_stretch(Report& rep) {
  const auto best = insights::fastest_stretch(rep.record.words);
  // Only paces above 170 wpm; the priority (wpm - 160) / 12 puts 184 wpm at 2.0.
  if (!best || best->wpm <= 170) return;
  rep.tips.push_back({"Slow your fastest stretch",
                      "You hit " + std::to_string(best->wpm) + " wpm around " +
                          clock_label(best->start) + ", well above the 130\u2013160 sweet spot.",
                      best->start, (best->wpm - 160.0) / 12});
}

void check_average_pace(Report& rep) {
  if (!rep.record.summary.avg_wpm) return;
  const std::uint32_t v = *rep.record.summary.avg_wpm;
  const double pace = v;
  // Distance outside 130..160: 120 wpm gives 10 and 175 gives 15. Only a distance of 0 earns the
  // strength, and 115..129 get no tip but still add half their distance, capped at 20.
  const double deviation = pace < 130 ? 130 - pace : std::max(pace - 160, 0.0);
  if (v < 115) {
    rep.tips.push_back(
        {"Pick up the pace a little",
         "You averaged " + std::to_string(v) + " wpm. Slightly faster sounds more certain.",
         std::nullopt, (130 - pace) / 10});
  } else if (deviation == 0) {
    rep.strengths.push_back("Pace sat in the ideal range at " + std::to_string(v) + " wpm.");
  }
  rep.penalty += std::min(0.5 * deviation, 20.0);
}

void check_pitch(Report& rep) {
  const std::vector<TimelinePoint>& timeline = rep.record.timeline;
  const double duration = rep.record.summary.duration_secs;
  // Only points with t in [0, duration] count, and fewer than 50 voiced ones give no verdict at
  // all.
  const std::vector<float> all = pitch_semitones(timeline, 0, duration);
  const std::optional<float> spread = robust_spread(all);
  if (!spread || all.size() < 50) return;
  const float s = *spread;
  if (s < 2.0f) {
    rep.tips.push_back({"Vary your pitch",
                        "Your voice stayed within about " + one_decimal(s) +
                            " semitones. Lift the words that matter.",
                        std::nullopt, (2.5 - s) * 1.5});
    // At s = 1.5 the tip priority is 1.5 and the penalty adds min(12, 15) = 12.
    rep.penalty += std::min((3 - static_cast<double>(s)) * 8, 15.0);
    return;
  }
  // Checked only for sessions over 120 s with 30 voiced closing points; a closing spread of 1.7
  // against 3.0 overall is under 60% and adds the tip and 4 points.
  const std::vector<float> closing = pitch_semitones(timeline, duration - 40, duration);
  if (closing.size() >= 30 && duration > 120) {
    const std::optional<float> closing_spread = robust_spread(closing);
    if (closing_spread && *closing_spread < 0.6f * s) {
      rep.tips.push_back({"Land your closing",
                          "Your pitch went flat in the last 40 seconds, so the ending lost weight.",
                          std::max(duration - 40, 0.0), 1.2});
      rep.penalty += 4;
    }
  }
  if (s >= 3.0f) rep.strengths.emplace_back("Good pitch variation, not monotone.");
}

// A two-word phrase "a b" equals word i + " " + word i+1 exactly when word i is "a" and word
// i+1 is "b" (a word holding a blank would make the joined text hold two).
bool hedge_at(const std::vector<Word>& words, std::size_t i, const Hedge& h) {
  if (words[i].word != h.first) return false;
  if (h.second.empty()) return true;
  return i + 1 < words.size() && words[i + 1].word == h.second;
}

void check_hedges(Report& rep) {
  const std::vector<Word>& words = rep.record.words;
  if (words.empty()) return;
  struct Entry {
    std::string_view phrase;
    std::size_t count;
    double first;
  };
  std::vector<Entry> entries;  // in order of first match
  std::size_t total = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (const Hedge& hedge : kHedges) {
      if (!hedge_at(words, i, hedge)) continue;
      const std::string_view phrase = hedge.phrase;
      ++total;
      // entries holds at most one item per phrase in kHedges, so a linear find is enough.
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.phrase == phrase; });
      if (it == entries.end())
        entries.push_back({phrase, 1, words[i].start});
      else
        ++it->count;
    }
  }
  const double h = static_cast<double>(total);
  // Needs 4 matches and more than one per talk minute: 4 in 5 minutes is 0.8 and gives nothing.
  if (!(total >= 4 && h / rep.minutes > 1.0)) return;
  // Stability keeps first-match order among equal counts, so the two named phrases are the most
  // frequent, ties going to the earlier.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.count > b.count; });
  std::string said;
  for (std::size_t e = 0; e < std::min<std::size_t>(entries.size(), 2); ++e) {
    if (e > 0) said += " and ";
    said += quoted(entries[e].phrase) + " " + std::to_string(entries[e].count) + " time" +
            (entries[e].count == 1 ? "" : "s");
  }
  // entries is not empty here because total is at least 4.
  rep.tips.push_back({"Drop the hedges",
                      "You said " + said + ". Say it plainly and it lands harder.",
                      entries.front().first, 0.8 * h / rep.minutes});
  rep.penalty += std::min(3 * h / rep.minutes, 10.0);
}

void check_long_turns(Report& rep) {
  std::optional<double> previous;  // t of the previous speech point
  double turn_start = 0;
  std::optional<double> best_start;
  double best_length = 0;
  for (const TimelinePoint& p : rep.record.timeline) {
    if (!p.speech) continue;
    // A gap of more than 3 s between speech points starts a new turn, whose length runs from its
    // first to its latest speech point.
    if (!previous || p.t - *previous > 3.0) turn_start = p.t;
    previous = p.t;
    const double length = p.t - turn_start;
    // The first speech point always sets best_start with length 0; later only a strictly longer
    // turn replaces it, so ties keep the earlier turn.
    if (!best_start || length > best_length) {
      best_start = turn_start;
      best_length = length;
    }
  }
  // More than four minutes is needed, and the negated comparison also skips a NaN length.
  if (!best_start || !(best_length > 240)) return;
  // A 300 s turn gets priority 1.25, above most tips.
  rep.tips.push_back({"Break up long turns",
                      "You spoke for " +
                          std::to_string(insights::saturating_whole(best_length / 60)) +
                          " minutes straight from " + clock_label(*best_start) +
                          ". Check in with the room sooner.",
                      *best_start, best_length / 240});
  rep.penalty += 5;
}

}  // namespace

Insights build_insights(const Record& record) {
  // fmax: a NaN talk time counts as the shortest talk too, so the per-minute rules still apply.
  Report rep{record, std::fmax(record.summary.talk_secs / 60, 0.1), 0, {}, {}};
  check_fillers(rep);
  check_fastest_stretch(rep);
  check_average_pace(rep);
  check_pitch(rep);
  check_hedges(rep);
  check_long_turns(rep);

  std::stable_sort(rep.tips.begin(), rep.tips.end(),
                   [](const Tip& a, const Tip& b) { return a.priority > b.priority; });
  // After the sort this keeps the three highest priorities; strengths stay in check order.
  if (rep.tips.size() > 3) rep.tips.resize(3);
  if (rep.strengths.size() > 3) rep.strengths.resize(3);

  Insights out;
  if (record.transcribed)
    out.score = static_cast<std::uint32_t>(std::round(std::clamp(100 - rep.penalty, 0.0, 100.0)));
  out.tips = std::move(rep.tips);
  out.strengths = std::move(rep.strengths);
  return out;
}

}  // namespace lirra
