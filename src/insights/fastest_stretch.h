// The fastest 30-second stretch of a transcript: words_per_minute over [W, W + 30] for
// W = 0, 5, 10, ... while W + 30 <= the last word's end + 5; the first window of the highest value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "store/record.h"

namespace lirra::insights {

struct Stretch {
  std::uint32_t wpm = 0;
  double start = 0;  // W
};

// None without words, when the last word ends before 25 s, or when no window has a pace.
std::optional<Stretch> fastest_stretch(std::span<const Word> words);

}  // namespace lirra::insights
