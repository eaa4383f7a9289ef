// Frame analysis: one 16 kHz frame's level, the running noise floor, the speech decision, the
// pitch and the talking time, appended to LiveState as one FramePoint.
#pragma once

#include <span>

#include "live/live_state.h"

namespace lirra {

inline constexpr double kAnalysisRate = 16000.0;

// Called with the LiveState mutex held; appends one FramePoint and moves the session clock on by
// the frame's duration. Samples are 16 kHz mono in -1..1; the processing thread passes 512.
void analyze_frame(LiveState& live, std::span<const float> samples);

}  // namespace lirra
