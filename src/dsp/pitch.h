// Pitch of one frame by normalised autocorrelation over the lags 40..213 (about 74.9 to 395.1 Hz),
// with the first strong peak refined by a parabola.
#pragma once

#include <optional>
#include <span>

namespace lirra {

inline constexpr int kMinPitchLag = 40;
inline constexpr int kMaxPitchLag = 213;
inline constexpr std::size_t kMinPitchSamples = 86;

// None for frames shorter than 86 samples, for unclear frames and when no lag qualifies.
std::optional<float> detect_pitch(std::span<const float> samples);
// The same, given the samples' sum (added in order from 0) that the caller already has.
std::optional<float> detect_pitch(std::span<const float> samples, float sum);

}  // namespace lirra
