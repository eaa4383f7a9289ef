// sway (a compositor with the layer-shell protocol), headless, with Xwayland.
#include "desktop/overlay_on_desktop.h"
#include "desktop/support/sway.h"

namespace lirra::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(Sway, OverlayOnDesktop,
                         ::testing::Values(DesktopCase{
                             "sway", [](DesktopSession& s) { return start_sway(s); },
                             "layer_shell"}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace lirra::testing
