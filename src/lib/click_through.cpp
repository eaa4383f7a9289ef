#include "lib/click_through.h"

namespace lirra {
namespace {

// The bar's and the panel's shadow (0 10px 30px) reaches 30 px beyond their box, 10 px lower; the
// hit rectangles are the boxes grown by 4 px.
constexpr double kShadowSide = 26, kShadowAbove = 16, kShadowBelow = 36;

}  // namespace

InputRegion overlay_input_region(Mutex<std::vector<HitRect>>& rects) {
  auto list = rects.lock();
  if (list.poisoned()) return {.whole = true, .rects = {}, .drawn = {}};
  InputRegion region{.whole = false, .rects = *list, .drawn = {}};
  for (const HitRect& r : region.rects)
    region.drawn.push_back({r.x - kShadowSide, r.y - kShadowAbove, r.w + 2 * kShadowSide,
                            r.h + kShadowAbove + kShadowBelow});
  return region;
}

Result<void> update_click_through(Window& overlay, Mutex<std::vector<HitRect>>& rects) {
  return overlay.set_input_region(overlay_input_region(rects));
}

}  // namespace lirra
