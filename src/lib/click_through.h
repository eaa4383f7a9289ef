// The overlay's click-through: its input region is the union of the page's hit rectangles, set
// whenever the list changes (the window keeps it across hide, show and the desktop's resets),
// beside what the page draws as it told with the list (not told: the whole page may be drawn).
// Before any list arrives, and with an empty one, every click passes through; while the list's
// lock is poisoned the overlay takes every click.
#pragma once

#include <optional>
#include <vector>

#include "lib/hit_rects.h"
#include "runtime/app_handle.h"

namespace lirra {

InputRegion overlay_input_region(Mutex<std::vector<HitRect>>& rects,
                                 std::optional<std::vector<HitRect>> drawn);

// Gives the overlay the region of the list as it stands; the window's error, if any.
Result<void> update_click_through(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                                  std::optional<std::vector<HitRect>> drawn);

}  // namespace lirra
