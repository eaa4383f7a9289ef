// The running session's shared state: LiveState behind one poisoning mutex (written by frame
// analysis, the transcription client and the metrics task; read by the metrics task and the stop),
// the stop and paused flags, FramePoint, NudgeKind and the nudge log.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/mutex.h"
#include "store/record.h"

namespace lirra {

// One 512-sample analysis frame (32 ms at 16 kHz).
struct FramePoint {
  std::optional<float> pitch;  // hertz; only for a speech frame in which a pitch was found
  double t = 0;                // frame start on the session clock
  float db = 0;
  bool speech = false;
  bool operator==(const FramePoint&) const = default;
};

enum class NudgeKind : std::uint8_t { Pace, Fillers, Monotone, TalkingTooLong, TooQuiet };

constexpr std::string_view nudge_kind_name(NudgeKind k) {
  switch (k) {
    case NudgeKind::Pace:
      return "pace";
    case NudgeKind::Fillers:
      return "fillers";
    case NudgeKind::Monotone:
      return "monotone";
    case NudgeKind::TalkingTooLong:
      return "talking_too_long";
    case NudgeKind::TooQuiet:
      return "too_quiet";
  }
  return "";
}

// The latest nudge of one kind; the log holds at most one entry per kind.
struct NudgeLogEntry {
  NudgeKind kind;
  double t;  // session clock when it was sent
};

struct LiveState {
  std::optional<double> streak_start;
  std::optional<double> nudged_streak;
  std::vector<Word> words;
  std::vector<FramePoint> frames;
  std::vector<NudgeLogEntry> nudges;
  std::uint64_t started_at = 0;
  double elapsed = 0;  // the session clock: seconds of audio analysed
  double talk_secs = 0;
  double last_speech = -std::numeric_limits<double>::infinity();
  float noise_floor = -60.0f;
  bool transcribing = false;
};

using SharedLiveState = std::shared_ptr<Mutex<LiveState>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedLiveState make_live_state(std::uint64_t started_at, bool transcribing) {
  LiveState s;
  s.started_at = started_at;
  s.transcribing = transcribing;
  return std::make_shared<Mutex<LiveState>>(std::move(s));
}

inline SharedFlag make_flag() {
  return std::make_shared<std::atomic<bool>>(false);
}

}  // namespace lirra
