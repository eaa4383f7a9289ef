/*
 * Turns the page's floating-point rectangles into integer pixel boxes inside given bounds, for
 * input shapes and for the painted extent. pixel_box and region_of count every pixel an edge falls
 * in, the far edge included, while painted_extent rounds outward and excludes the far edge. Both
 * reject non-finite values and clamp in double before converting, so no cast goes out of int
 * range. region_of unions the boxes into a new cairo region shifted by dx, dy.
 */
#include "shell/input_shape.h"

#include <algorithm>
#include <cmath>

namespace lirra::shell {

// Example with bounds {0, 0, 100, 100}: {10.5, 0, 5, 1} spans x 10 to floor(15.5) = 15 and y 0 to
// 1, giving {10, 0, 6, 2}; a zero-size {3, 3, 0, 0} still covers one pixel, {3, 3, 1, 1}.
std::optional<PixelBox> pixel_box(const HitRect& r, PixelBox bounds) {
  if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)) ||
      r.w < 0 || r.h < 0 || bounds.w <= 0 || bounds.h <= 0)
    return std::nullopt;
  // The first and last pixel touched on one axis, held to the bounds' own pixels. The far edge
  // may overflow to infinity, which the clamp takes as well.
  const auto span = [](double from, double size, int lo,
                       int n) -> std::optional<std::pair<int, int>> {
    const double first = std::max(std::floor(from), static_cast<double>(lo));
    const double last = std::min(std::floor(from + size), static_cast<double>(lo) + n - 1);
    if (first > last) return std::nullopt;
    return std::pair{static_cast<int>(first), static_cast<int>(last)};
  };
  const auto xs = span(r.x, r.w, bounds.x, bounds.w);
  const auto ys = span(r.y, r.h, bounds.y, bounds.h);
  if (!xs || !ys) return std::nullopt;
  return PixelBox{xs->first, ys->first, xs->second - xs->first + 1, ys->second - ys->first + 1};
}

// Skips rectangles with no area, unlike pixel_box, and returns the bounding box of the rest, or
// none if nothing lies inside bounds; {0.5, 0.5, 1, 1} covers x 0 to ceil(1.5) = 2, a box of width
// 2.
std::optional<PixelBox> painted_extent(const std::vector<HitRect>& parts, PixelBox bounds) {
  std::optional<PixelBox> extent;
  for (const HitRect& r : parts) {
    if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)) ||
        !(r.w > 0 && r.h > 0))
      continue;
    // Clamped in floating point before any conversion, as for the hit rectangles.
    const double x0 = std::max(std::floor(r.x), static_cast<double>(bounds.x));
    const double y0 = std::max(std::floor(r.y), static_cast<double>(bounds.y));
    const double x1 = std::min(std::ceil(r.x + r.w), static_cast<double>(bounds.x) + bounds.w);
    const double y1 = std::min(std::ceil(r.y + r.h), static_cast<double>(bounds.y) + bounds.h);
    if (!(x0 < x1 && y0 < y1)) continue;
    const PixelBox box{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                       static_cast<int>(y1 - y0)};
    if (!extent) {
      extent = box;
      continue;
    }
    // Grows the extent to the smallest box holding both; gaps between parts are included.
    const int left = std::min(extent->x, box.x), top = std::min(extent->y, box.y);
    const int right = std::max(extent->x + extent->w, box.x + box.w);
    const int bottom = std::max(extent->y + extent->h, box.y + box.h);
    extent = PixelBox{left, top, right - left, bottom - top};
  }
  return extent;
}

// Invalid or out-of-bounds rectangles are dropped; dx, dy move boxes from page coordinates to the
// region's origin, and the caller owns the returned region and must destroy it.
cairo_region_t* region_of(const std::vector<HitRect>& rects, PixelBox bounds, int dx, int dy) {
  cairo_region_t* region = cairo_region_create();
  for (const HitRect& r : rects) {
    const auto box = pixel_box(r, bounds);
    if (!box) continue;
    const cairo_rectangle_int_t c{box->x - dx, box->y - dy, box->w, box->h};
    cairo_region_union_rectangle(region, &c);
  }
  return region;
}

}  // namespace lirra::shell
