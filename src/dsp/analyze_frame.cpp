#include "dsp/analyze_frame.h"

#include <algorithm>
#include <cmath>

#include "dsp/pitch.h"

namespace lirra {
namespace {

constexpr float kSilence = 1e-10f;
constexpr float kFloorRise = 0.02f;
constexpr float kFloorRiseCap = 10.0f;
constexpr float kSpeechGate = -50.0f;
constexpr float kSpeechMargin = 12.0f;
constexpr double kStreakGap = 3.0;
constexpr double kTalkHangover = 0.3;

}  // namespace

void analyze_frame(LiveState& live, std::span<const float> samples) {
  const std::size_t n = samples.size();
  const double dt = static_cast<double>(n) / kAnalysisRate;
  const double now = live.elapsed;

  // Both sums in one pass: two independent chains, for the price of one.
  float squares = 0.0f, sum = 0.0f;
  for (float x : samples) {
    squares += x * x;
    sum += x;
  }
  const float ms = squares / static_cast<float>(std::max<std::size_t>(n, 1));
  const float level = 10.0f * std::log10(ms + kSilence);

  // Falls to a quieter frame at once, rises by at most 0.2 dB per second of audio. fmin, not
  // std::min: a NaN frame must not leave a NaN floor, which would end speech for the session.
  if (live.noise_floor > level)
    live.noise_floor = level;
  else
    live.noise_floor =
        live.noise_floor +
        static_cast<float>(dt) * (std::fmin(level - live.noise_floor, kFloorRiseCap) * kFloorRise);

  const bool speech = level > kSpeechGate && level > live.noise_floor + kSpeechMargin;
  std::optional<float> pitch;
  if (speech) pitch = detect_pitch(samples, sum);

  if (speech) {
    if (now - live.last_speech > kStreakGap) live.streak_start = now;
    live.last_speech = now;
    live.talk_secs = live.talk_secs + dt;
  } else if (now - live.last_speech < kTalkHangover) {
    // Short gaps inside speech count as talking.
    live.talk_secs = live.talk_secs + dt;
  }

  live.frames.push_back(FramePoint{pitch, now, level, speech});
  live.elapsed = live.elapsed + dt;
}

}  // namespace lirra
