// The overlay through Xwayland. There an X input shape does not let clicks reach Wayland-native
// windows below (mutter drops them), so the X window covers only what the page draws: the smallest
// rectangle holding its drawn parts, shadows included. The page keeps laying out in its full
// viewport (a web view of the configured size inside a GtkLayout scrolled to the part shown), and
// the window stands where that part stands on X11: the pixels on screen are the same.
#include <algorithm>
#include <cmath>

#include "shell/shell_state.h"
#include "shell/surface.h"

namespace lirra::shell {
namespace {

class XwaylandSurface final : public Surface {
 public:
  void configure(WindowEntry& e) override {
    full_ = {0, 0, static_cast<int>(e.config.width), static_cast<int>(e.config.height)};
    // Nothing reported yet: one pixel at the bottom centre, which takes no input.
    cut_ = {full_.width / 2, full_.height - 1, 1, 1};
    GtkWidget* view = GTK_WIDGET(e.view);
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(e.window), view);
    layout_ = gtk_layout_new(nullptr, nullptr);
    gtk_layout_set_size(GTK_LAYOUT(layout_), full_.width, full_.height);
    gtk_widget_set_size_request(view, full_.width, full_.height);
    gtk_layout_put(GTK_LAYOUT(layout_), view, 0, 0);
    g_object_unref(view);
    gtk_widget_set_size_request(layout_, cut_.width, cut_.height);
    gtk_container_add(GTK_CONTAINER(e.window), layout_);
    gtk_widget_show(layout_);
    g_signal_connect_after(layout_, "size-allocate",
                           G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                             static_cast<XwaylandSurface*>(self)->scroll();
                           }),
                           this);
  }

  void move(WindowEntry& e, PhysicalPosition p) override {
    const double s = gtk_widget_get_scale_factor(e.window);
    full_.x = static_cast<int>(std::floor(p.x / s));
    full_.y = static_cast<int>(std::floor(p.y / s));
    placed_ = true;
    gtk_window_move(GTK_WINDOW(e.window), full_.x + cut_.x, full_.y + cut_.y);
  }

  PhysicalPosition origin(WindowEntry& e) override {
    const PhysicalPosition shown = Surface::origin(e);
    const int s = gtk_widget_get_scale_factor(e.window);
    return {shown.x - cut_.x * s, shown.y - cut_.y * s};
  }

  GdkRectangle outer_frame(WindowEntry& e) override {
    GdkRectangle frame = Surface::outer_frame(e);
    return {frame.x - cut_.x, frame.y - cut_.y, full_.width, full_.height};
  }

  void apply_input(WindowEntry& e) override {
    if (!e.input) return;
    recut(e, e.input->whole ? full_ : drawn_extent(*e.input));
    GdkWindow* w = gtk_widget_get_window(e.window);
    if (!w) return;
    if (e.input->whole) {
      gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
    } else {
      cairo_region_t* region = region_of(e.input->rects, cut_.x, cut_.y);
      gdk_window_input_shape_combine_region(w, region, 0, 0);
      cairo_region_destroy(region);
    }
    gdk_display_sync(gdk_window_get_display(w));
  }

  void begin_drag(WindowEntry& e) override {
    Surface::begin_drag(e);
    // The window manager moves the cut window; its viewport moves with it.
    placed_ = false;
  }

 private:
  // The smallest rectangle of the viewport holding what is drawn (one pixel when nothing is).
  GdkRectangle drawn_extent(const InputRegion& input) const {
    const auto& parts = input.drawn.empty() ? input.rects : input.drawn;
    cairo_region_t* region = region_of(parts);
    const cairo_rectangle_int_t bounds{0, 0, full_.width, full_.height};
    cairo_region_intersect_rectangle(region, &bounds);
    GdkRectangle extent{full_.width / 2, full_.height - 1, 1, 1};
    if (!cairo_region_is_empty(region)) {
      cairo_rectangle_int_t r;
      cairo_region_get_extents(region, &r);
      extent = {r.x, r.y, r.width, r.height};
    }
    cairo_region_destroy(region);
    return extent;
  }

  // Resizes and moves the window in one request so that the viewport stays where it stands.
  void recut(WindowEntry& e, GdkRectangle cut) {
    if (cut.x == cut_.x && cut.y == cut_.y && cut.width == cut_.width && cut.height == cut_.height)
      return;
    if (!placed_) {
      // Where the viewport stands now (after a drag the window manager has moved the window).
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(e.window), &x, &y);
      full_.x = x - cut_.x;
      full_.y = y - cut_.y;
      placed_ = true;
    }
    cut_ = cut;
    gtk_widget_set_size_request(layout_, cut_.width, cut_.height);
    gtk_window_resize(GTK_WINDOW(e.window), cut_.width, cut_.height);
    gtk_window_move(GTK_WINDOW(e.window), full_.x + cut_.x, full_.y + cut_.y);
    scroll();
  }

  void scroll() {
    gtk_adjustment_set_value(gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(layout_)), cut_.x);
    gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_)), cut_.y);
  }

  GdkRectangle full_{};  // the viewport: its place on the desktop (logical) and its size
  GdkRectangle cut_{};   // the part the window shows, in viewport pixels
  bool placed_ = false;  // full_.x and y are known
  GtkWidget* layout_ = nullptr;
};

}  // namespace

std::unique_ptr<Surface> make_xwayland_surface() {
  return std::make_unique<XwaylandSurface>();
}

}  // namespace lirra::shell
