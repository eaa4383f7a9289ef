// One 100 ms chunk of 16 kHz mono audio for the speech service: exactly 1600 signed samples.
#pragma once

#include <array>
#include <cstdint>

namespace lirra {

inline constexpr std::size_t kChunkSamples = 1600;

struct AudioChunk {
  std::array<std::int16_t, kChunkSamples> samples{};
};

}  // namespace lirra
