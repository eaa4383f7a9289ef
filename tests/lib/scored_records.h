// Small records whose report scores are known, for the session list's tests.
#pragma once

#include <cstdint>
#include <string>

#include "store/record.h"

namespace lirra::testing {

// A transcribed record scored by its pace (up to 20 points off: 130 wpm gives 100, 100 gives 85,
// 90 gives 80) and its fillers (2 points each, from 4 on).
inline Record scored(std::uint64_t started_at, std::uint32_t wpm, int fillers = 0) {
  Record r;
  r.id = std::to_string(started_at);
  r.transcribed = true;
  r.summary.started_at = started_at;
  r.summary.duration_secs = 10;
  r.summary.talk_secs = 8;
  r.summary.avg_wpm = wpm;
  if (fillers > 0) r.summary.talk_secs = 240;
  for (int i = 0; i < fillers; ++i) r.words.push_back({"um", "um", i * 5.0, i * 5.0 + 0.5, true});
  return r;
}

inline Record untranscribed(std::uint64_t started_at) {
  Record r;
  r.id = std::to_string(started_at);
  r.summary.started_at = started_at;
  return r;
}

}  // namespace lirra::testing
