// The timeline cut down for the report's loudness strip: of each of a number of equal parts of the
// session, its loudest point only. The strip's bars made from it are those made from the whole
// timeline, and the page is spared the tens of thousands of points of a long session.
#pragma once

#include <cstdint>
#include <vector>

#include "store/record.h"

namespace lirra {

// The point with the highest db (the first of equals) of each of `slots` parts of
// max(1, duration_secs) seconds, in the timeline's order. A point belongs to part
// floor(t / d * slots), the last part taking the points at or past the end; points before 0 to
// none. No parts, no points.
std::vector<TimelinePoint> loudest_per_slot(const std::vector<TimelinePoint>& timeline,
                                            double duration_secs, std::uint32_t slots);

}  // namespace lirra
