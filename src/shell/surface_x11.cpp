// The ordinary GTK window: placed with gtk_window_move, its input shape the union of the hit
// rectangles. The base of every other way.
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "shell/shell_state.h"
#include "shell/surface.h"

namespace lirra::shell {

// The base configures nothing; each surface shown here that needs setup overrides it.
void Surface::configure(WindowEntry&) {}

// Any input region reported before the window existed takes effect once it maps; with none
// reported, nothing is changed.
void Surface::mapped(WindowEntry& e) {
  if (e.input) apply_input(e);
}

// Physical pixels become GTK's logical ones by flooring the division: at scale 2, x = 301 gives
// 150.
void Surface::move(WindowEntry& e, PhysicalPosition p) {
  const double s = gtk_widget_get_scale_factor(e.window);
  gtk_window_move(GTK_WINDOW(e.window), static_cast<int>(std::floor(p.x / s)),
                  static_cast<int>(std::floor(p.y / s)));
}

// Logical coordinates are multiplied back by the scale, so at scale 2 a move to 301 reads back as
// 300.
PhysicalPosition Surface::origin(WindowEntry& e) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(e.window), &x, &y);
  const int s = gtk_widget_get_scale_factor(e.window);
  return {x * s, y * s};
}

// Once mapped, the frame extents include the window manager's decorations; before that, GTK's own
// position and size are used.
GdkRectangle Surface::outer_frame(WindowEntry& e) {
  GdkRectangle frame{};
  if (gtk_widget_get_mapped(e.window)) {
    gdk_window_get_frame_extents(gtk_widget_get_window(e.window), &frame);
  } else {
    gtk_window_get_position(GTK_WINDOW(e.window), &frame.x, &frame.y);
    gtk_window_get_size(GTK_WINDOW(e.window), &frame.width, &frame.height);
  }
  return frame;
}

// Only the size is filled in; x and y stay 0, since the viewport is measured from the window's own
// corner.
GdkRectangle Surface::viewport(WindowEntry& e) {
  GdkRectangle size{};
  gtk_window_get_size(GTK_WINDOW(e.window), &size.width, &size.height);
  return size;
}

void shape_input(WindowEntry& e, std::optional<PixelBox> shown) {
  GdkWindow* w = gtk_widget_get_window(e.window);
  // Before the window is realized there is no GdkWindow, and with no reported input there is
  // nothing to shape; both cases leave it as it is.
  if (!w || !e.input) return;
  if (e.input->whole) {
    gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
  } else {
    if (!shown) {
      const GdkRectangle v = e.surface->viewport(e);
      shown = PixelBox{0, 0, v.width, v.height};
    }
    cairo_region_t* region = region_of(e.input->rects, *shown, shown->x, shown->y);
    gdk_window_input_shape_combine_region(w, region, 0, 0);
    cairo_region_destroy(region);
  }
  // Answer once the display server has the new shape, so the answer means the change took effect.
  gdk_display_sync(gdk_window_get_display(w));
}

void Surface::apply_input(WindowEntry& e) {
  shape_input(e);
}

// The window manager carries out the move, starting from the pointer's current screen position
// with button 1, as though a press there had begun it.
void Surface::begin_drag(WindowEntry& e) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(e.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(e.window), 1, x, y, GDK_CURRENT_TIME);
}

std::unique_ptr<Surface> make_x11_surface() {
  return std::make_unique<Surface>();
}

// Without always-on-top the plain window serves every path. On X11 the variable must be exactly
// "1" for the plain window; any other value, or none, gives the cut surface.
std::unique_ptr<Surface> make_surface(DisplayPath path, bool always_on_top) {
  if (!always_on_top) return make_x11_surface();
  switch (path) {
    case DisplayPath::x11:
      if (const char* whole = std::getenv("LIRRA_SHELL_WHOLE_OVERLAY");
          whole && std::string_view(whole) == "1")
        return make_x11_surface();
      return make_cut_surface();
    case DisplayPath::xwayland:
      return make_cut_surface();
    case DisplayPath::layer_shell:
      return make_layer_shell_surface();
    case DisplayPath::wayland:
      return make_wayland_surface();
  }
  // Reached only for a path value outside the listed enumerators.
  return make_x11_surface();
}

}  // namespace lirra::shell
