// set_hit_rects elements: a list of {x, y, w, h} objects or [x, y, w, h] lists. Never a crash,
// and every accepted coordinate is a finite number, so the overlay's input region is made of real
// values. The shell's region of them lies within the part of the page it is held to, whatever
// their size, and a rectangle holding the whole page covers it; the same list taken as what the
// page paints covers a box of the page that holds every pixel a part overlaps.
#include <algorithm>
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
  lirra::Mutex<std::vector<lirra::HitRect>> list(*rects);
  const lirra::InputRegion input = lirra::overlay_input_region(list, *rects);
  if (input.rects != *rects || input.drawn != *rects) std::abort();

  constexpr lirra::shell::PixelBox page{0, 0, 760, 400};
  // The whole page, and a part of it as a cut window shows it.
  for (const lirra::shell::PixelBox shown : {page, lirra::shell::PixelBox{16, 296, 300, 100}}) {
    cairo_region_t* region = lirra::shell::region_of(input.rects, shown, shown.x, shown.y);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    const bool empty = cairo_region_is_empty(region);
    cairo_region_destroy(region);
    if (!empty && (extents.x < 0 || extents.y < 0 || extents.x + extents.width > shown.w ||
                   extents.y + extents.height > shown.h))
      std::abort();
  }
  for (const auto& r : input.rects) {
    const auto box = lirra::shell::pixel_box(r, page);
    const bool whole = r.x <= 0 && r.y <= 0 && r.x + r.w >= 759 && r.y + r.h >= 399;
    if (whole && box != page) std::abort();
    // Its first and last pixels on each axis are ones the rectangle touches.
    if (box && !(r.x < box->x + 1 && r.x + r.w >= box->x + box->w - 1 && r.y < box->y + 1 &&
                 r.y + r.h >= box->y + box->h - 1))
      std::abort();
  }

  const auto extent = lirra::shell::painted_extent(*input.drawn, page);
  if (extent && (extent->w <= 0 || extent->h <= 0 || extent->x < 0 || extent->y < 0 ||
                 extent->x + extent->w > page.w || extent->y + extent->h > page.h))
    std::abort();
  for (const auto& r : *input.drawn) {
    if (!(r.w > 0 && r.h > 0)) continue;
    // A part that overlaps the page somewhere lies in the extent where it does.
    const double x0 = std::max(r.x, 0.0), y0 = std::max(r.y, 0.0);
    const double x1 = std::min(r.x + r.w, 760.0), y1 = std::min(r.y + r.h, 400.0);
    if (!(x0 < x1 && y0 < y1)) continue;
    if (!extent || x0 < extent->x || y0 < extent->y || x1 > extent->x + extent->w ||
        y1 > extent->y + extent->h)
      std::abort();
  }
  return 0;
}
