// The pixels of a window that take input, from the page's hit rectangles: cairo only, no GTK, so
// that the fuzz target builds the same region the shell gives the display server.
#pragma once

#include <cairo.h>

#include <optional>
#include <vector>

#include "runtime/app_handle.h"

namespace lirra::shell {

struct PixelBox {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelBox&) const = default;
};

// Every pixel of bounds that the rectangle touches (both of its far edges inside it); none when it
// touches none, or is no real rectangle (a value that is not finite, a negative size). Clamped to
// bounds in floating point before any conversion, so a rectangle of any size stays exact.
std::optional<PixelBox> pixel_box(const HitRect& r, PixelBox bounds);

// The union of the rectangles' boxes within bounds, offset by (-dx, -dy). The caller destroys it.
cairo_region_t* region_of(const std::vector<HitRect>& rects, PixelBox bounds, int dx = 0,
                          int dy = 0);

// The smallest box of bounds holding every pixel that a painted part overlaps (its far edges not
// included: a part from 0 to 10 paints pixels 0 to 9); none when nothing of them lies in bounds.
// A part of no or negative size, or not a real rectangle, paints nothing.
std::optional<PixelBox> painted_extent(const std::vector<HitRect>& parts, PixelBox bounds);

}  // namespace lirra::shell
