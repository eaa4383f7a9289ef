// The saved record of a stopped session, built from its LiveState: the timeline (one point per
// three frames), the summary and the final words; and the JSON replies of start and stop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "live/live_state.h"
#include "store/record.h"

namespace lirra {

std::vector<TimelinePoint> build_timeline(const std::vector<FramePoint>& frames);
Summary build_summary(const LiveState& live);
Record build_record(std::string_view id, const LiveState& live, bool has_recording);

std::string start_reply_json(std::string_view device, bool transcribing);
std::string stop_reply_json(std::string_view id, const Summary& summary);

}  // namespace lirra
