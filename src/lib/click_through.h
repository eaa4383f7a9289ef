// The overlay's click-through: its input region is the union of the page's hit rectangles, set
// whenever the list changes (the window keeps it across hide, show and the desktop's resets).
// Before any list arrives, and with an empty one, every click passes through; while the list's
// lock is poisoned the overlay takes every click.
#pragma once

#include "lib/hit_rects.h"
#include "runtime/app_handle.h"

namespace lirra {

InputRegion overlay_input_region(Mutex<std::vector<HitRect>>& rects);

// Gives the overlay the region of the list as it stands; the window's error, if any.
Result<void> update_click_through(Window& overlay, Mutex<std::vector<HitRect>>& rects);

}  // namespace lirra
