// KDE Plasma: KWin on Wayland (the overlay a layer surface, X11 clients through its Xwayland) and
// KWin as the window manager of an X display.
#include <cstdio>

#include "desktop/overlay_on_desktop.h"
#include "desktop/support/kwin.h"

namespace lirra::testing {
namespace {

using namespace std::chrono_literals;

const DesktopCase kKwinWayland{
    "kwin_wayland", [](DesktopSession& s) { return start_kwin_wayland(s); }, "layer_shell"};
const DesktopCase kKwinX11{"kwin_x11", [](DesktopSession& s) { return start_kwin_x11(s); }, "x11"};

INSTANTIATE_TEST_SUITE_P(Kwin, OverlayOnDesktop, ::testing::Values(kKwinWayland, kKwinX11),
                         [](const auto& p) { return p.param.name; });

// What KWin itself knows of the overlay and the window below.
class OverlayOnKwin : public OverlayOnDesktop {
 protected:
  KwinDesktop& kwin() { return static_cast<KwinDesktop&>(*desktop_); }
  std::optional<KwinWindow> window(const std::string& caption) {
    for (const auto& w : kwin().windows())
      if (w.caption == caption) return w;
    return std::nullopt;
  }
  std::string below_caption() const {
    return desktop_->has_wayland() ? "recorder-wayland" : "recorder-x11";
  }
};

TEST_P(OverlayOnKwin, StandsInKwinsWorkAreaAboveTheWindowBelow) {
  const auto area = kwin().work_area();
  ASSERT_TRUE(area);
  const Box page = bar_in_page();
  const int x = area->x + (area->w - 760) / 2 + page.x, y = area->y + area->h - 400 - 24 + page.y;
  std::printf(
      "[ %s ] KWin's work area %dx%d at (%d, %d); the bar at (%d, %d), the placement "
      "there (%d, %d)\n",
      GetParam().name.c_str(), area->w, area->h, area->x, area->y, bar_.x, bar_.y, x, y);
  EXPECT_EQ(bar_.x, x);
  EXPECT_EQ(bar_.y, y);
  const auto windows = kwin().windows();
  std::string order;
  for (const auto& w : windows)
    order += (order.empty() ? "" : ", ") + (w.caption.empty() ? "(untitled)" : w.caption) + " " +
             std::to_string(w.frame.w) + "x" + std::to_string(w.frame.h) +
             (w.keep_above ? " kept above" : "") + (w.active ? " active" : "");
  std::printf("[ %s ] KWin's windows, lowest first: %s\n", GetParam().name.c_str(), order.c_str());
  const auto below = window(below_caption());
  ASSERT_TRUE(below);
  EXPECT_TRUE(below->active) << "the overlay took the activation from the window below";
  ASSERT_FALSE(windows.empty());
  const KwinWindow& top = windows.back();
  if (GetParam().path == "x11") {
    // Its X window, cut to the bar, is KWin's to keep above.
    EXPECT_EQ(top.caption, "Lirra");
    EXPECT_TRUE(top.keep_above);
  } else {
    // The layer surface, untitled, the whole page.
    EXPECT_EQ(top.caption, "");
    EXPECT_EQ(top.frame, (Box{x - page.x, y - page.y, 760, 400}));
  }
}

// A call shown full screen: on Wayland the overlay's layer stays above it. On X11 KWin lifts the
// active full-screen window over those kept above.
TEST_P(OverlayOnKwin, FullScreenWindowBelow) {
  ASSERT_TRUE(
      kwin().script("var list = workspace.clientList();\n"
                    "for (var i = 0; i < list.length; ++i)\n"
                    "  if (list[i].caption == '" +
                    below_caption() + "') list[i].fullScreen = true;"));
  ASSERT_TRUE(eventually([&] {
    const auto w = window(below_caption());
    return w && w->full_screen && w->frame.w == 1920 && w->frame.h == 1080;
  }));
  const int presses = below_->presses();
  desktop_->click(100, 100);
  EXPECT_TRUE(below_->wait_press(presses));
  const Image shot = desktop_->screenshot();
  save(shot, "above-fullscreen");
  const auto bar = find_bar(shot);
  std::printf("[ %s ] with the window below full screen and active the bar is %s\n",
              GetParam().name.c_str(), bar ? "above it" : "covered");
  if (GetParam().path == "layer_shell") {
    ASSERT_TRUE(bar) << "the full-screen window covers the overlay";
    EXPECT_EQ(*bar, bar_);
  }
}

// KWin activates a layer surface that is clicked, whatever keyboard it asked for, as it activates
// the overlay's X window: the window below loses the keyboard until it is clicked again.
TEST_P(OverlayOnKwin, AClickOnTheBarTakesTheKeyboardUntilTheWindowBelowIsClicked) {
  const Box page = bar_in_page();
  ASSERT_TRUE(below_->has_focus());
  desktop_->click(bar_.x + 150, bar_.y + page.h / 2);  // its title
  EXPECT_TRUE(eventually([&] { return !below_->has_focus(); }, 10s));
  const int presses = below_->presses();
  desktop_->click(300, 300);
  EXPECT_TRUE(below_->wait_press(presses));
  EXPECT_TRUE(eventually([&] { return below_->has_focus(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Kwin, OverlayOnKwin, ::testing::Values(kKwinWayland, kKwinX11),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lirra::testing
