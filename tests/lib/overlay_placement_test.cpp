/*
 * Checks overlay_position: the overlay is centred across the monitor's work area and raised 24 px
 * times the scale factor above its bottom.
 */
#include <gtest/gtest.h>

#include "lib/overlay_placement.h"

namespace lirra {
namespace {

TEST(OverlayPlacement, BottomCentreOfTheWorkArea) {
  struct Case {
    PhysicalPosition wa;
    PhysicalSize ws;
    double scale;
    PhysicalSize outer;
    PhysicalPosition expected;
  };
  // At scale 1.5: x = (2560 - 1140) / 2 = 710 and y = 1400 - 600 - 36 = 764. In the last case the
  // area is 3 px narrower than the overlay, and x comes out at 99.
  const Case cases[] = {
      {{0, 0}, {1920, 1040}, 1.0, {760, 400}, {580, 616}},
      {{0, 0}, {2560, 1400}, 1.5, {1140, 600}, {710, 764}},
      {{0, 0}, {1920, 1040}, 1.25, {760, 400}, {580, 610}},
      {{0, 0}, {1920, 1040}, 1.75, {760, 400}, {580, 598}},
      {{0, 0}, {1920, 1040}, 2.0, {760, 400}, {580, 592}},
      {{-1920, 0}, {1920, 1040}, 1.0, {760, 400}, {-1340, 616}},
      {{100, 0}, {757, 1040}, 1.0, {760, 400}, {99, 616}},
  };
  for (const Case& c : cases) {
    Monitor m;
    m.work_area_position = c.wa;
    m.work_area_size = c.ws;
    m.scale_factor = c.scale;
    const auto p = overlay_position(m, c.outer);
    EXPECT_EQ(p, c.expected) << c.scale << " " << c.wa.x;
  }
}

}  // namespace
}  // namespace lirra
