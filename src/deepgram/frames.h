// The frames the client sends besides the result-driven ones: audio chunks as little-endian
// 16-bit samples, the keep-alive and close-stream texts, and the keep-alive schedule (due at once,
// then every period after the start; overdue ticks are served back to back, none is skipped).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "live/audio_chunk.h"

namespace lirra::deepgram {

inline constexpr std::string_view kKeepAlive = R"({"type":"KeepAlive"})";
inline constexpr std::string_view kCloseStream = R"({"type":"CloseStream"})";
inline constexpr std::chrono::milliseconds kKeepAlivePeriod{5000};

// 2 bytes per sample, low byte first.
std::string chunk_payload(const AudioChunk& chunk);

class KeepAliveSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  KeepAliveSchedule(Clock::time_point start, Clock::duration period)
      : next_(start), period_(period) {}

  Clock::time_point next_due() const { return next_; }
  // The due tick was served.
  void served() { next_ += period_; }

 private:
  Clock::time_point next_;
  Clock::duration period_;
};

}  // namespace lirra::deepgram
