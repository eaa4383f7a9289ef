// One tick of the live metrics: the measurements the pages show four times a second and the one
// nudge, if any, that the user's settings let through. Runs under the LiveState lock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "live/live_state.h"
#include "store/settings.h"

namespace lirra {

struct NudgeConfig {
  std::vector<NudgeKind> enabled;
  std::uint32_t pace_limit_wpm = 175;
  double cooldown_factor = 1.0;
  double talk_limit_secs = 240;
  double session_limit_secs = 5400;
};

NudgeConfig nudge_config(const Settings& settings);

inline constexpr std::size_t kPitchTrackLength = 60;

struct LiveMetrics {
  double t = 0;
  std::optional<std::uint32_t> wpm;
  std::uint64_t fillers = 0;
  double talk_secs = 0;
  float level = 0;
  bool speaking = false;
  std::array<std::optional<float>, kPitchTrackLength> pitch_track{};
  std::optional<float> pitch_spread;
  std::optional<bool> monotone;
};

struct Nudge {
  NudgeKind kind;
  std::string title;
  std::string body;
};

struct MetricsTick {
  LiveMetrics metrics;
  std::optional<Nudge> nudge;
};

// Measures, picks a nudge and records it in the nudge log (and nudged_streak).
MetricsTick metrics_tick(LiveState& live, const NudgeConfig& config);

std::string live_metrics_json(const LiveMetrics& m);
std::string nudge_json(const Nudge& n);

}  // namespace lirra
