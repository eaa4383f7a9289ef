/*
 * Turns the live state of a session into per-tick metrics and picks at most one nudge to show.
 * measure reads the recent frames and words; candidates then proposes nudges in a fixed order,
 * which serves as their priority. metrics_tick keeps the first candidate that is enabled and not
 * cooling down, and records it in the live state's nudge log, which keeps one entry per kind. The
 * JSON functions serialize the metrics and the chosen nudge for the page.
 */
#include "lib/metrics.h"

#include <algorithm>
#include <cmath>

#include "dsp/window_stats.h"
#include "json/writer.h"

namespace lirra {
namespace {

// Both the pitch track and the words-per-minute figure look this far back.
constexpr double kWindowSecs = 30;
constexpr double kQuietWindowSecs = 6;
// With fewer voiced frames than this in the window, no spread is computed and monotone stays
// unknown.
constexpr std::size_t kMinSpreadValues = 150;
// too_quiet stays false until this many frames have been seen in its window.
constexpr std::size_t kMinQuietFrames = 150;

struct Candidate {
  NudgeKind kind;
  const char* title;
  std::string body;
  double cooldown_secs;
};

bool enabled(const NudgeConfig& c, NudgeKind k) {
  return std::find(c.enabled.begin(), c.enabled.end(), k) != c.enabled.end();
}

// Frames with t >= since, newest first; frames are stored in time order.
template <class F>
void walk_back(const std::vector<FramePoint>& frames, double since, F&& visit) {
  // The walk stops at the first frame older than since, so it costs only the recent frames; this
  // relies on the time order.
  for (auto it = frames.rbegin(); it != frames.rend() && it->t >= since; ++it) visit(*it);
}

LiveMetrics measure(const LiveState& live) {
  LiveMetrics m;
  const double now = live.elapsed;
  m.t = now;
  m.talk_secs = live.talk_secs;
  if (!live.frames.empty())
    m.level = std::clamp((live.frames.back().db + 60.0f) / 50.0f, 0.0f, 1.0f);

  const double start = now - kWindowSecs;
  std::vector<float> semitones;
  std::array<std::vector<float>, kPitchTrackLength> buckets;
  walk_back(live.frames, start, [&](const FramePoint& f) {
    if (!f.pitch) return;
    const float st = semitones_of_pitch(*f.pitch);
    semitones.push_back(st);
    // Each bucket covers half a second of the window. A frame at start + 7.3 s falls in bucket 14;
    // any index at or past kPitchTrackLength is dropped.
    const double index = std::floor((f.t - start) * 2);
    if (index < static_cast<double>(kPitchTrackLength))
      buckets[static_cast<std::size_t>(index)].push_back(st);
  });
  if (semitones.size() >= kMinSpreadValues) m.pitch_spread = robust_spread(semitones);
  // Monotone is set only when a spread exists: true under 2 semitones, and false otherwise.
  if (m.pitch_spread) m.monotone = *m.pitch_spread < 2.0f;
  for (std::size_t i = 0; i < kPitchTrackLength; ++i)
    if (!buckets[i].empty()) m.pitch_track[i] = median(buckets[i]);

  // Unlike wpm, the filler count covers every word of the session, not just the window.
  m.wpm = words_per_minute(live.words, start, now);
  m.fillers = static_cast<std::uint64_t>(
      std::count_if(live.words.begin(), live.words.end(), [](const Word& w) { return w.filler; }));
  m.speaking = now - live.last_speech < 0.3;
  return m;
}

bool too_quiet(const LiveState& live) {
  std::size_t recent = 0;
  std::size_t speech = 0;
  float sum = 0;
  walk_back(live.frames, live.elapsed - kQuietWindowSecs, [&](const FramePoint& f) {
    ++recent;
    if (!f.speech) return;
    ++speech;
    sum += f.db;
  });
  // Speech must make up at least 40% of the recent frames: of 200 frames, 80 must be speech. Only
  // those speech frames are averaged, and the result is compared against -44 dB.
  if (recent < kMinQuietFrames || 10 * speech < 4 * recent) return false;
  return sum / static_cast<float>(speech) < -44.0f;
}

std::vector<Candidate> candidates(const LiveState& live, const LiveMetrics& m,
                                  const NudgeConfig& c) {
  const double now = live.elapsed;
  // Seconds since the last speech; the pace, monotone and talking-too-long nudges need it to be
  // under 3.
  const double gap = now - live.last_speech;
  std::vector<Candidate> out;
  if (too_quiet(live)) {
    out.push_back({NudgeKind::TooQuiet, "Speak up a little",
                   "Your mic is barely picking you up, so the transcript may miss words.", 60});
  }
  if (gap < 3.0 && m.wpm && *m.wpm > c.pace_limit_wpm) {
    out.push_back({NudgeKind::Pace, "Slow down",
                   "You are at " + std::to_string(*m.wpm) + " wpm \xE2\x80\x94 take a breath.",
                   45});
  }
  // Only fillers whose start falls in the last 60 s count here.
  const auto recent_fillers =
      std::count_if(live.words.begin(), live.words.end(),
                    [&](const Word& w) { return w.filler && w.start > now - 60; });
  if (recent_fillers >= 3) {
    out.push_back({NudgeKind::Fillers, "Pause instead",
                   std::to_string(recent_fillers) +
                       " filler words in the last minute. Silence sounds confident.",
                   90});
  }
  if (gap < 3.0 && m.monotone == true) {
    out.push_back({NudgeKind::Monotone, "Vary your tone",
                   "Your pitch has been flat for the last 30 seconds.", 90});
  }
  // Fires once per streak: after it fires, nudged_streak holds the streak's start, and with a
  // cooldown of 0 this check is its only limit.
  if (gap < 3.0 && live.streak_start && now - *live.streak_start > c.talk_limit_secs &&
      !(live.nudged_streak && *live.nudged_streak == *live.streak_start)) {
    // Minutes are rounded down, so 125 s of talking reads as 2.
    const auto minutes = static_cast<std::uint64_t>(std::floor((now - *live.streak_start) / 60));
    out.push_back({NudgeKind::TalkingTooLong, "Check in with the room",
                   "You've been talking for " + std::to_string(minutes) + " minutes.", 0});
  }
  return out;
}

// The cooldown is scaled by the frequency setting: Fillers at 90 s with a factor of 2.5 waits 225
// s.
bool cooling_down(const LiveState& live, const Candidate& c, double factor) {
  for (const NudgeLogEntry& e : live.nudges)
    if (e.kind == c.kind && live.elapsed - e.t < c.cooldown_secs * factor) return true;
  return false;
}

}  // namespace

// TooQuiet is always enabled. Any frequency other than the two named below keeps NudgeConfig's
// defaults.
NudgeConfig nudge_config(const Settings& s) {
  NudgeConfig c;
  c.enabled.push_back(NudgeKind::TooQuiet);
  if (s.nudge_pace) c.enabled.push_back(NudgeKind::Pace);
  if (s.nudge_fillers) c.enabled.push_back(NudgeKind::Fillers);
  if (s.nudge_monotone) c.enabled.push_back(NudgeKind::Monotone);
  if (s.nudge_talking_too_long) c.enabled.push_back(NudgeKind::TalkingTooLong);
  if (s.frequency == "rarely") {
    c.pace_limit_wpm = 185;
    c.cooldown_factor = 2.5;
  } else if (s.frequency == "every_time") {
    c.pace_limit_wpm = 170;
    c.cooldown_factor = 0.5;
  }
  return c;
}

MetricsTick metrics_tick(LiveState& live, const NudgeConfig& config) {
  MetricsTick tick{measure(live), std::nullopt};
  for (Candidate& c : candidates(live, tick.metrics, config)) {
    if (!enabled(config, c.kind) || cooling_down(live, c, config.cooldown_factor)) continue;
    // Dropping the kind's earlier entry keeps only its latest time in the log, which is the one
    // cooling_down checks.
    std::erase_if(live.nudges, [&](const NudgeLogEntry& e) { return e.kind == c.kind; });
    live.nudges.push_back({c.kind, live.elapsed});
    if (c.kind == NudgeKind::TalkingTooLong) live.nudged_streak = live.streak_start;
    tick.nudge = Nudge{c.kind, c.title, std::move(c.body)};
    // At most one nudge per tick; an earlier candidate wins over later ones.
    break;
  }
  return tick;
}

std::string live_metrics_json(const LiveMetrics& m) {
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .key("t")
      .f64(m.t)
      .key("wpm")
      .u64_or_null(m.wpm)
      .key("fillers")
      .u64(m.fillers)
      .key("talk_secs")
      .f64(m.talk_secs)
      .key("level")
      .f32(m.level)
      .key("speaking")
      .boolean(m.speaking)
      .key("pitch_track")
      .begin_array();
  for (const auto& v : m.pitch_track) w.f32_or_null(v);
  w.end_array().key("pitch_spread").f32_or_null(m.pitch_spread).key("monotone");
  // Monotone is written as null when no spread could be measured.
  if (m.monotone)
    w.boolean(*m.monotone);
  else
    w.null();
  w.end_object();
  return out;
}

std::string nudge_json(const Nudge& n) {
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .key("kind")
      .string(nudge_kind_name(n.kind))
      .key("title")
      .string(n.title)
      .key("body")
      .string(n.body)
      .end_object();
  return out;
}

}  // namespace lirra
