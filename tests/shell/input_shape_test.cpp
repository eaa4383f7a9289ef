// The pixels a hit rectangle gives the window: both far edges inside, held to the window before
// any conversion to int, so a rectangle of any size is exact and a huge one covers the page. And
// the part of the page that painted boxes cover, which a window cut to its content shows.
#include "shell/input_shape.h"

#include <gtest/gtest.h>

#include <limits>

namespace lirra::shell {
namespace {

// Each case maps one rectangle to the pixels it gives the 760 x 400 page, or to nothing. Both far
// edges count as inside: the bar at x 16 with width 728 ends at 744, so columns 16 to 744 give a
// width of 729, and rows 296 to 384 give 89. With fractions, 10.5 + 9.5 = 20 gives columns 10 to
// 20, a width of 11, and 20.25 + 4 = 24.25 gives rows 20 to 24, a height of 5.
TEST(InputShape, EachRectangleTakesThePixelsItTouchesWithinTheWindow) {
  constexpr PixelBox page{0, 0, 760, 400};
  // Non-finite and extreme inputs: max + max overflows to infinity, which gives no box, while -max
  // + max is 0 and so touches only column 0.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* what;
    HitRect rect;
    // nullopt when the rectangle is not a number, infinite, of negative size, or wholly outside
    // the window.
    std::optional<PixelBox> box;
  };
  const Case cases[] = {
      {"the bar", {16, 296, 728, 88}, PixelBox{16, 296, 729, 89}},
      {"fractions", {10.5, 20.25, 9.5, 4}, PixelBox{10, 20, 11, 5}},
      {"no size still takes its pixel", {100, 100, 0, 0}, PixelBox{100, 100, 1, 1}},
      {"far beyond every edge", {-1e300, -1e300, 1e301, 1e301}, page},
      {"its far edge overflows", {max, 0, max, 10}, std::nullopt},
      {"from far left to past the right", {-max, 5, max, 10}, PixelBox{0, 5, 1, 11}},
      {"huge, from inside", {700, 390, 1e300, 1e300}, PixelBox{700, 390, 60, 10}},
      {"beyond the right edge", {760, 0, 5, 5}, std::nullopt},
      {"ending left of the window", {-20, 0, 19.5, 5}, std::nullopt},
      {"touching its first column", {-20, 0, 20, 5}, PixelBox{0, 0, 1, 6}},
      {"not a number", {nan, 0, 10, 10}, std::nullopt},
      {"infinite", {0, 0, inf, 10}, std::nullopt},
      {"negative size", {10, 10, -1, 5}, std::nullopt},
  };
  // The case's text names which case failed.
  for (const Case& c : cases) EXPECT_EQ(pixel_box(c.rect, page), c.box) << c.what;
}

// The union of a page-covering rectangle and a pixel inside it is a single rectangle. The last two
// arguments shift it, so its extents start at (-16, -296).
TEST(InputShape, TheRegionIsTheUnionHeldToTheWindowAndOffset) {
  cairo_region_t* region =
      region_of({{-1e300, -1e300, 1e301, 1e301}, {5, 5, 1, 1}}, {0, 0, 760, 400}, 16, 296);
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region, &extents);
  EXPECT_EQ(cairo_region_num_rectangles(region), 1);
  EXPECT_EQ((PixelBox{extents.x, extents.y, extents.width, extents.height}),
            (PixelBox{-16, -296, 760, 400}));
  // The test destroys the region that region_of returned.
  cairo_region_destroy(region);
}

// Unlike pixel_box, here a far edge that falls on a whole number is not a pixel. So {300, 20, 10,
// 10} covers 10 x 10, a part of no size paints nothing, and {760, 0, 5, 5} beside the page adds
// nothing. The bar's shadow {-10, 286, 780, 134} is held to 0..760 and 286..400, which gives 760 x
// 114. The {-max, -max, max, max} part ends at (0, 0), so only the second part counts.
TEST(InputShape, PaintedPartsCoverThePixelsTheyOverlap) {
  constexpr PixelBox page{0, 0, 760, 400};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double max = std::numeric_limits<double>::max();
  struct Case {
    const char* what;
    std::vector<HitRect> parts;
    std::optional<PixelBox> extent;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"the bar and its shadow, held to the page",
       {{-10, 286, 780, 134}},
       PixelBox{0, 286, 760, 114}},
      {"fractions reach the pixels they touch", {{10.5, 20.25, 9, 4.5}}, PixelBox{10, 20, 10, 5}},
      {"a card above the bar",
       {{16, 200, 300, 50}, {-10, 286, 780, 134}},
       PixelBox{0, 200, 760, 200}},
      {"no size, negative size, not a number: nothing",
       {{100, 100, 0, 0}, {5, 5, -3, 10}, {nan, 0, 10, 10}, {0, 0, 10, nan}},
       std::nullopt},
      {"only those that paint count",
       {{100, 100, 0, 0}, {300, 20, 10, 10}},
       PixelBox{300, 20, 10, 10}},
      {"beside the page", {{760, 0, 5, 5}, {0, -10, 10, 10}}, std::nullopt},
      {"of any size",
       {{-max, -max, max, max}, {-1e300, 390, 2e300, 1e300}},
       PixelBox{0, 390, 760, 10}},
  };
  // The extent is the bounding box of what the parts cover; with no part left it is nullopt.
  for (const Case& c : cases) EXPECT_EQ(painted_extent(c.parts, page), c.extent) << c.what;
}

}  // namespace
}  // namespace lirra::shell
