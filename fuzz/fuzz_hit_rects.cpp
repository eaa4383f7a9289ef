// set_hit_rects elements: a list of {x, y, w, h} objects or [x, y, w, h] lists. Never a crash,
// and every accepted coordinate is a finite number, so the overlay's input region (the union of
// the rectangles, and what they draw) is made of real values. The shell's region of them lies
// within the window, whatever their size, and a rectangle holding the whole page covers it.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/click_through.h"
#include "shell/input_shape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rects = lirra::json::parse_with<std::vector<lirra::HitRect>>(
      text,
      [](lirra::json::Reader& r, std::vector<lirra::HitRect>& v) {
        return r.read_array([&] { return lirra::read_hit_rect(r, v.emplace_back()); });
      },
      false);
  if (!rects) return 0;
  for (const auto& rect : *rects)
    for (double v : {rect.x, rect.y, rect.w, rect.h})
      if (!std::isfinite(v)) std::abort();
  lirra::Mutex<std::vector<lirra::HitRect>> list(std::move(*rects));
  const lirra::InputRegion input = lirra::overlay_input_region(list);
  for (const auto& rect : input.drawn)
    for (double v : {rect.x, rect.y, rect.w, rect.h})
      if (!std::isfinite(v)) std::abort();

  constexpr lirra::shell::PixelBox page{0, 0, 760, 400};
  for (const auto* parts : {&input.rects, &input.drawn}) {
    cairo_region_t* region = lirra::shell::region_of(*parts, page, 16, 296);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    const bool empty = cairo_region_is_empty(region);
    cairo_region_destroy(region);
    if (!empty && (extents.x < -16 || extents.y < -296 || extents.x + extents.width > 760 - 16 ||
                   extents.y + extents.height > 400 - 296))
      std::abort();
    for (const auto& r : *parts) {
      const auto box = lirra::shell::pixel_box(r, page);
      const bool whole = r.x <= 0 && r.y <= 0 && r.x + r.w >= 759 && r.y + r.h >= 399;
      if (whole && box != page) std::abort();
      // Its first and last pixels on each axis are ones the rectangle touches.
      if (box && !(r.x < box->x + 1 && r.x + r.w >= box->x + box->w - 1 && r.y < box->y + 1 &&
                   r.y + r.h >= box->y + box->h - 1))
        std::abort();
    }
  }
  return 0;
}
