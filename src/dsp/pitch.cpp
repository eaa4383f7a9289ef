/*
 * Finds a frame's pitch from the normalised autocorrelations of lags 40 up to the smaller of n/2
 * and 213. The best value must reach 0.55, and the first local peak at or above 90% of it is
 * refined by a parabola and converted to Hz at 16 kHz.
 */
#include "dsp/pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/lag_correlations.h"

namespace lirra {
namespace {

constexpr float kClarity = 0.55f;
constexpr float kPeakFraction = 0.9f;
constexpr float kRefineGuard = 1e-6f;
constexpr float kRate = 16000.0f;

struct Scratch {
  detail::LagWork lags;
  std::vector<float> r;  // r[0 .. maxLag + 1]
};

// Kept per thread: the analysis runs under the LiveState lock and should not allocate per frame.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

std::optional<float> detect_pitch(std::span<const float> samples) {
  float sum = 0.0f;
  for (float x : samples) sum += x;
  return detect_pitch(samples, sum);
}

std::optional<float> detect_pitch(std::span<const float> samples, float sum) {
  const std::size_t n = samples.size();
  if (n < kMinPitchSamples) return std::nullopt;
  // n/2 keeps every lag below n, as lag_correlations requires; at n = 86 the lags run 40..43.
  const int max_lag = static_cast<int>(std::min<std::size_t>(n / 2, kMaxPitchLag));

  Scratch& w = scratch();
  // r[0 .. 39] and r[maxLag + 1] stay 0: the neighbours of the end lags.
  w.r.assign(static_cast<std::size_t>(max_lag) + 2, 0.0f);
  detail::lag_correlations(samples, sum / static_cast<float>(n), kMinPitchLag, max_lag, w.lags,
                           w.r.data());
  float best = std::numeric_limits<float>::lowest();
  for (std::size_t l = kMinPitchLag; l <= static_cast<std::size_t>(max_lag); ++l)
    if (w.r[l] > best) best = w.r[l];  // a NaN never wins
  if (best < kClarity) return std::nullopt;

  const float threshold = kPeakFraction * best;
  for (std::size_t l = kMinPitchLag + 1; l <= static_cast<std::size_t>(max_lag); ++l) {
    const float left = w.r[l - 1], mid = w.r[l], right = w.r[l + 1];
    if (mid >= threshold && mid >= left && mid >= right) {
      const float den = left - 2.0f * mid + right;
      // With left 0.8, mid 1.0 and right 0.9, den is -0.3 and delta about 0.167, so lag 100 gives
      // about 159.7 Hz; a near-flat top keeps the whole lag.
      const float delta = std::fabs(den) > kRefineGuard ? (left - right) * 0.5f / den : 0.0f;
      return kRate / (static_cast<float>(l) + delta);
    }
  }
  return std::nullopt;
}

}  // namespace lirra
