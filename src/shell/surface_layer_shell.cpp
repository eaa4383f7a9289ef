// The overlay as a layer surface (the wlr layer-shell protocol, through gtk-layer-shell): on the
// overlay layer, above every window, with no exclusive zone, placed and dragged by its margins
// from its monitor's bottom edge.
//
// It never asks for the keyboard: sway 1.7 hands the keyboard to any overlay-layer surface that
// asks for it even on demand, as soon as it maps, and keeps it there, so the call's own window
// would lose its keys. The page has nothing to type into. (KWin 5.27 activates a clicked layer
// surface all the same.)
#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>
#include <wayland-client.h>

#include <cmath>

#include "shell/layer_margins.h"
#include "shell/relative_motion.h"
#include "shell/shell_state.h"
#include "shell/surface.h"

namespace lirra::shell {
namespace {

LogicalRect geometry_of(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  return {g.x, g.y, g.width, g.height};
}

class LayerShellSurface final : public Surface {
 public:
  void configure(WindowEntry& e) override {
    auto* w = GTK_WINDOW(e.window);
    gtk_layer_init_for_window(w);
    gtk_layer_set_namespace(w, e.config.label.c_str());
    gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
    gtk_layer_set_exclusive_zone(w, 0);
    gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    // During a drag the window's own grab brings it the release, and keeps the motion from the
    // page.
    gtk_widget_add_events(e.window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(e.window, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(e.window, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(e.window, "grab-broken-event", G_CALLBACK(on_grab_broken), this);
    // Where the page was pressed, before it handles the press.
    g_signal_connect(e.view, "button-press-event", G_CALLBACK(on_press), this);
    entry_ = &e;
  }

  void move(WindowEntry& e, PhysicalPosition p) override {
    const int s = gtk_widget_get_scale_factor(e.window);
    place(e, static_cast<int>(std::floor(double(p.x) / s)),
          static_cast<int>(std::floor(double(p.y) / s)));
  }

  PhysicalPosition origin(WindowEntry& e) override {
    const int s = gtk_widget_get_scale_factor(e.window);
    return {x_ * s, y_ * s};
  }

  GdkRectangle outer_frame(WindowEntry& e) override {
    GdkRectangle frame{x_, y_, 0, 0};
    gtk_window_get_size(GTK_WINDOW(e.window), &frame.width, &frame.height);
    return frame;
  }

  // GTK hands a Wayland window's input region to the compositor only with its next frame; the
  // region is committed here at once, so that the answer means the compositor has it.
  void apply_input(WindowEntry& e) override {
    Surface::apply_input(e);
    GdkWindow* w = gtk_widget_get_window(e.window);
    if (!w || !e.input || !gtk_widget_get_mapped(e.window)) return;
    GdkDisplay* display = gdk_window_get_display(w);
    wl_surface* surface = gdk_wayland_window_get_wl_surface(w);
    wl_compositor* compositor = gdk_wayland_display_get_wl_compositor(display);
    if (!surface || !compositor) return;
    if (e.input->whole) {
      wl_surface_set_input_region(surface, nullptr);
    } else {
      wl_region* region = wl_compositor_create_region(compositor);
      const GdkRectangle v = viewport(e);
      cairo_region_t* rects = region_of(e.input->rects, {0, 0, v.width, v.height});
      for (int i = 0, n = cairo_region_num_rectangles(rects); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(rects, i, &r);
        wl_region_add(region, r.x, r.y, r.width, r.height);
      }
      cairo_region_destroy(rects);
      wl_surface_set_input_region(surface, region);
      wl_region_destroy(region);
    }
    wl_surface_commit(surface);
    gdk_display_sync(display);
  }

  // The window follows the pointer's own motion; without that protocol it moves once, to where the
  // button is released.
  void begin_drag(WindowEntry& e) override {
    GdkWindow* w = gtk_widget_get_window(e.window);
    GdkDisplay* display = gtk_widget_get_display(e.window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!w || !pointer || dragging_) return;
    double x = 0, y = 0;
    gdk_window_get_device_position_double(w, pointer, &x, &y, nullptr);
    // The grab brings the release here rather than to the page.
    if (gdk_seat_grab(seat, w, GDK_SEAT_CAPABILITY_POINTER, FALSE, nullptr, nullptr, nullptr,
                      nullptr) != GDK_GRAB_SUCCESS)
      return;
    dragging_ = true;
    // The pointer may have moved on since the press: the window catches up at once. Until the
    // window moves, the pointer's position in it is the press's plus that motion.
    start_x_ = x_ + static_cast<int>(std::lround(x - grip_x_));
    start_y_ = y_ + static_cast<int>(std::lround(y - grip_y_));
    following_ = motion_.start(display, pointer, [this](double dx, double dy) {
      place(*entry_, start_x_ + static_cast<int>(std::lround(dx)),
            start_y_ + static_cast<int>(std::lround(dy)));
    });
    if (following_ && (start_x_ != x_ || start_y_ != y_)) place(e, start_x_, start_y_);
    if (g_getenv("LIRRA_SHELL_TRACE")) g_printerr("lirra-shell: %s drag\n", e.config.label.c_str());
  }

 private:
  void place(WindowEntry& e, int x, int y) {
    auto* w = GTK_WINDOW(e.window);
    GdkDisplay* display = gtk_widget_get_display(e.window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    if (!monitor) return;
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    const LogicalRect area = geometry_of(monitor);
    const LayerMargins m = layer_margins(area, width, height, x, y);
    gtk_layer_set_monitor(w, monitor);
    gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_LEFT, m.anchor_left);
    gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_LEFT, m.left);
    gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_BOTTOM, m.bottom);
    layer_origin(area, width, height, m, x_, y_);
    // Committed now rather than with the next frame: each step of a drag shows at once.
    if (GdkWindow* gw = gtk_widget_get_window(e.window); gw && gtk_widget_get_mapped(e.window))
      if (wl_surface* surface = gdk_wayland_window_get_wl_surface(gw)) wl_surface_commit(surface);
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<LayerShellSurface*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1 && !self.dragging_) {
      self.grip_x_ = event->x;
      self.grip_y_ = event->y;
    }
    return FALSE;
  }

  // Motion during a drag is the drag's own: the page under the grab sees none of it.
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer data) {
    return static_cast<LayerShellSurface*>(data)->dragging_;
  }

  static gboolean on_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& self = *static_cast<LayerShellSurface*>(data);
    if (!self.dragging_ || event->button != 1) return FALSE;
    // Not having moved, the window is still where the press was: the release's position in it
    // tells how far the pointer went.
    if (!self.following_)
      self.place(*self.entry_, self.x_ + static_cast<int>(std::lround(event->x - self.grip_x_)),
                 self.y_ + static_cast<int>(std::lround(event->y - self.grip_y_)));
    self.end_drag();
    return TRUE;
  }

  static gboolean on_grab_broken(GtkWidget*, GdkEvent*, gpointer data) {
    auto& self = *static_cast<LayerShellSurface*>(data);
    self.motion_.stop();
    self.dragging_ = false;
    return FALSE;
  }

  void end_drag() {
    motion_.stop();
    dragging_ = false;
    if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(entry_->window)))
      gdk_seat_ungrab(seat);
  }

  WindowEntry* entry_ = nullptr;
  int x_ = 0, y_ = 0;  // the window's top-left corner, logical pixels
  bool dragging_ = false;
  bool following_ = false;          // the drag follows the pointer's relative motion
  double grip_x_ = 0, grip_y_ = 0;  // where the page was last pressed, in the window
  int start_x_ = 0, start_y_ = 0;   // the drag's corner before any relative motion
  RelativeMotion motion_;
};

}  // namespace

std::unique_ptr<Surface> make_layer_shell_surface() {
  return std::make_unique<LayerShellSurface>();
}

}  // namespace lirra::shell
