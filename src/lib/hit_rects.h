// The overlay's interactive rectangles (page logical pixels, edges included), written by
// set_hit_rects and turned into the overlay's input region.
#pragma once

#include <memory>
#include <vector>

#include "json/reader.h"
#include "runtime/app_handle.h"
#include "runtime/mutex.h"

namespace lirra {

using HitRectList = std::shared_ptr<Mutex<std::vector<HitRect>>>;

bool read_hit_rect(json::Reader& r, HitRect& out);

}  // namespace lirra
