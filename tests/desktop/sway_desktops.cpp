// sway (a compositor with the layer-shell protocol), headless, with Xwayland.
#include "desktop/overlay_on_desktop.h"
#include "desktop/support/sway.h"

namespace lirra::testing {
namespace {

const DesktopCase kSway{"sway", [](DesktopSession& s) { return start_sway(s); }, "layer_shell"};

INSTANTIATE_TEST_SUITE_P(Sway, OverlayOnDesktop, ::testing::Values(kSway),
                         [](const auto& p) { return p.param.name; });

// What only a layer surface can do: stay above a window that covers the whole output, as a call
// in full screen does.
class OverlayOnSway : public OverlayOnDesktop {};

TEST_P(OverlayOnSway, StaysAboveAFullScreenWindow) {
  auto& sway = static_cast<SwayDesktop&>(*desktop_);
  ASSERT_TRUE(sway.msg({"[title=recorder-wayland]", "fullscreen", "enable"}));
  ASSERT_TRUE(eventually([&] {
    for (const auto& v : sway.views())
      if (v.name == "recorder-wayland") return v.rect.w == 1920 && v.rect.h == 1080 && v.focused;
    return false;
  }));
  const int presses = below_->presses();
  desktop_->click(100, 100);
  EXPECT_TRUE(below_->wait_press(presses));
  const Image shot = desktop_->screenshot();
  save(shot, "above-fullscreen");
  const auto bar = find_bar(shot);
  ASSERT_TRUE(bar) << "the full-screen window covers the overlay";
  EXPECT_EQ(bar->x, bar_.x);
  EXPECT_EQ(bar->y, bar_.y);
}

INSTANTIATE_TEST_SUITE_P(Sway, OverlayOnSway, ::testing::Values(kSway),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lirra::testing
