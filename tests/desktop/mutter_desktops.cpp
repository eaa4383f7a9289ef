// GNOME's compositor with Xwayland (a GNOME session), without it, and GNOME on X11.
#include "desktop/overlay_on_desktop.h"

namespace lirra::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Gnome, OverlayOnDesktop,
    ::testing::Values(
        DesktopCase{"x11", [](DesktopSession& s) { return start_x11(s); }, "x11", true, true},
        // Through Xwayland the window is cut to what it draws, shadows included: mutter loses the
        // clicks on those shadows when a Wayland-native window lies below.
        DesktopCase{"mutter_xwayland", [](DesktopSession& s) { return start_mutter(s, true); },
                    "xwayland", true, true, false},
        // A Wayland window can neither choose its place, keep itself above others, nor refuse
        // the focus.
        DesktopCase{"mutter_wayland", [](DesktopSession& s) { return start_mutter(s, false); },
                    "wayland", false, false, true, false}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lirra::testing
