/*
 * Serializes a chunk's signed 16-bit samples into a binary frame payload.
 */
#include "deepgram/frames.h"

#include <cstdint>

namespace lirra::deepgram {

std::string chunk_payload(const AudioChunk& chunk) {
  std::string out(chunk.samples.size() * 2, '\0');
  std::size_t i = 0;
  for (std::int16_t s : chunk.samples) {
    // Each sample is cast to unsigned so the shifts see its two's-complement bits: -2 becomes
    // 0xFFFE and is written as bytes FE, FF.
    const auto u = static_cast<std::uint16_t>(s);
    out[i++] = static_cast<char>(u & 0xFF);
    out[i++] = static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace lirra::deepgram
