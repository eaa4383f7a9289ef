// The overlay's interactive rectangles (page logical pixels, edges included), shared between
// set_hit_rects and the click-through thread.
#pragma once

#include <memory>
#include <vector>

#include "json/reader.h"
#include "runtime/mutex.h"

namespace lirra {

struct HitRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const HitRect&) const = default;
};

using HitRectList = std::shared_ptr<Mutex<std::vector<HitRect>>>;

bool read_hit_rect(json::Reader& r, HitRect& out);

// True when some rectangle holds the point; a comparison with NaN counts as false.
bool hit_test(const std::vector<HitRect>& rects, double lx, double ly);

}  // namespace lirra
