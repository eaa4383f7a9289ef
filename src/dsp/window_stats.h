// Window statistics over a session's words and pitch points: words_per_minute, pitch_semitones
// (for saved timeline points and live frames alike), robust_spread and median. Pure functions;
// inputs are never changed. Windows are inclusive at both ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "live/live_state.h"
#include "store/record.h"

namespace lirra {

// Non-filler words starting in [t0, t1] per minute of their span; none for fewer than 5 words or
// a span under 3 s. Gaps count at most 1 s each, the last word its own duration (at least 0.1 s).
std::optional<std::uint32_t> words_per_minute(std::span<const Word> words, double t0, double t1);

// Pitch in semitones relative to 100 Hz, in 32-bit floats.
float semitones_of_pitch(float hz);

// 12 * log2(pitch / 100) in 32-bit floats for every voiced point with t in [t0, t1], in order.
std::vector<float> pitch_semitones(std::span<const TimelinePoint> points, double t0, double t1);
std::vector<float> pitch_semitones(std::span<const FramePoint> points, double t0, double t1);

// The scaled median absolute deviation (x 1.4826); none for fewer than 3 values.
std::optional<float> robust_spread(std::span<const float> values);

// values must not be empty (a panic otherwise).
float median(std::span<const float> values);

}  // namespace lirra
