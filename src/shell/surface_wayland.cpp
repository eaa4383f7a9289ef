// The overlay as an ordinary Wayland window. Its input region is the union of the hit rectangles,
// so its controls take clicks and every other click reaches the window below. A Wayland client
// can neither place its window nor keep it above others: the compositor decides both.
#include <cstdio>

#include "shell/shell_state.h"
#include "shell/surface.h"

namespace lirra::shell {
namespace {

class WaylandSurface final : public Surface {
 public:
  void configure(WindowEntry&) override {
    std::fprintf(
        stderr,
        "lirra: on this Wayland desktop the overlay cannot keep itself above other windows "
        "or choose its place: the compositor decides both\n");
  }
  // The position asked for is kept as the window's own idea of where it stands.
  void move(WindowEntry& e, PhysicalPosition p) override {
    asked_ = p;
    Surface::move(e, p);
  }
  PhysicalPosition origin(WindowEntry&) override { return asked_; }
  GdkRectangle outer_frame(WindowEntry& e) override {
    GdkRectangle frame = Surface::outer_frame(e);
    const int s = gtk_widget_get_scale_factor(e.window);
    frame.x = asked_.x / s;
    frame.y = asked_.y / s;
    return frame;
  }

 private:
  PhysicalPosition asked_;
};

}  // namespace

std::unique_ptr<Surface> make_wayland_surface() {
  return std::make_unique<WaylandSurface>();
}

}  // namespace lirra::shell
