/*
 * Builds the overlay's input region from the shared hit-rectangle list, copied under its lock, and
 * passes it to the window.
 */
#include "lib/click_through.h"

namespace lirra {

InputRegion overlay_input_region(Mutex<std::vector<HitRect>>& rects,
                                 std::optional<std::vector<HitRect>> drawn) {
  auto list = rects.lock();
  // A poisoned lock yields a region covering the whole window.
  if (list.poisoned()) return {.whole = true, .rects = {}, .drawn = std::nullopt};
  return {.whole = false, .rects = *list, .drawn = std::move(drawn)};
}

Result<void> update_click_through(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                                  std::optional<std::vector<HitRect>> drawn) {
  return overlay.set_input_region(overlay_input_region(rects, std::move(drawn)));
}

}  // namespace lirra
