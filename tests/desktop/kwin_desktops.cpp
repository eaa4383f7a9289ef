// KDE Plasma: KWin on Wayland (the overlay a layer surface, X11 clients through its Xwayland) and
// KWin as the window manager of an X display.
#include "desktop/overlay_on_desktop.h"
#include "desktop/support/kwin.h"

namespace lirra::testing {
namespace {

const DesktopCase kKwinWayland{
    "kwin_wayland", [](DesktopSession& s) { return start_kwin_wayland(s); }, "layer_shell"};
const DesktopCase kKwinX11{"kwin_x11", [](DesktopSession& s) { return start_kwin_x11(s); }, "x11"};

INSTANTIATE_TEST_SUITE_P(Kwin, OverlayOnDesktop, ::testing::Values(kKwinWayland, kKwinX11),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lirra::testing
