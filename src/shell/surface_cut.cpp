// The overlay on an X display, its X window cut to what the page draws: the smallest rectangle
// holding its drawn parts, shadows included. Without a GPU every frame is composited whole, so a
// window of the bar's size costs a fraction of the full one; through Xwayland it is also the only
// way clicks reach Wayland-native windows below (mutter drops those that fall outside an X
// window's input shape). The input shape within it stays the union of the hit rectangles.
//
// The page keeps laying out in its full viewport: a style sheet holds its document at the
// configured size, and the document is scrolled to the part the window shows. (A web view of the
// full size at an offset inside a smaller window does not work: WebKitGTK then renders only the
// view's top-left part.) The window stands where that part stands in the whole window, so the
// pixels on screen are the same.
#include <algorithm>
#include <cmath>
#include <string>

#include "shell/shell_state.h"
#include "shell/surface.h"

namespace lirra::shell {
namespace {

// Keeps the document scrolled to the cut through every change of the view's size (the scroll
// asked before the view has grown would be clamped).
constexpr const char* kKeepScroll =
    "(function(){var at=[0,0];window.__lirra_cut=function(x,y){at=[x,y];scrollTo(x,y);};"
    "addEventListener('resize',function(){scrollTo(at[0],at[1]);});})();";

class CutSurface final : public Surface {
 public:
  void configure(WindowEntry& e) override {
    full_ = {0, 0, static_cast<int>(e.config.width), static_cast<int>(e.config.height)};
    // Nothing reported yet: one pixel at the bottom centre, which takes no input.
    cut_ = {full_.width / 2, full_.height - 1, 1, 1};
    auto* content = webkit_web_view_get_user_content_manager(e.view);
    const std::string size = "html{width:" + std::to_string(full_.width) +
                             "px!important;height:" + std::to_string(full_.height) +
                             "px!important;}";
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(size.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    WebKitUserScript* script =
        webkit_user_script_new(kKeepScroll, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Sized by its hints alone (a window that may not be resized takes its content's natural size).
    gtk_widget_set_size_request(GTK_WIDGET(e.view), -1, -1);
    gtk_window_set_resizable(GTK_WINDOW(e.window), TRUE);
    size_to_cut(e);
    g_signal_connect(e.window, "configure-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* c, gpointer data) {
                       auto* entry = static_cast<WindowEntry*>(data);
                       auto* self = static_cast<CutSurface*>(entry->surface.get());
                       if (c->width == self->cut_.width && c->height == self->cut_.height)
                         self->shape(*entry);
                       return FALSE;
                     }),
                     &e);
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

  GdkRectangle viewport(WindowEntry&) override { return {0, 0, full_.width, full_.height}; }

  void apply_input(WindowEntry& e) override {
    if (!e.input) return;
    recut(e, e.input->whole ? full_ : drawn_extent(*e.input));
    shape(e);
  }

  void begin_drag(WindowEntry& e) override {
    Surface::begin_drag(e);
    // The window manager moves the cut window; where the viewport went is asked on the next cut.
    placed_ = false;
  }

 private:
  // The input shape in the window's own pixels. Set again once the window has its new size:
  // mutter keeps a shape only within the size the window had when it was set.
  void shape(WindowEntry& e) { shape_input(e, cut_.x, cut_.y); }

  // The smallest rectangle of the viewport holding what is drawn (one pixel when nothing is).
  GdkRectangle drawn_extent(const InputRegion& input) const {
    const auto& parts = input.drawn.empty() ? input.rects : input.drawn;
    cairo_region_t* region = region_of(parts, {0, 0, full_.width, full_.height});
    GdkRectangle extent{full_.width / 2, full_.height - 1, 1, 1};
    if (!cairo_region_is_empty(region)) {
      cairo_rectangle_int_t r;
      cairo_region_get_extents(region, &r);
      extent = {r.x, r.y, r.width, r.height};
    }
    cairo_region_destroy(region);
    return extent;
  }

  // Resizes and moves the window in one go so that the viewport stays where it stands.
  void recut(WindowEntry& e, GdkRectangle cut) {
    if (cut.x == cut_.x && cut.y == cut_.y && cut.width == cut_.width && cut.height == cut_.height)
      return;
    if (!placed_) {
      int x = 0, y = 0;
      gtk_window_get_position(GTK_WINDOW(e.window), &x, &y);
      full_.x = x - cut_.x;
      full_.y = y - cut_.y;
      placed_ = true;
    }
    cut_ = cut;
    size_to_cut(e);
    gtk_window_move(GTK_WINDOW(e.window), full_.x + cut_.x, full_.y + cut_.y);
    const std::string scroll = "window.__lirra_cut&&window.__lirra_cut(" + std::to_string(cut_.x) +
                               "," + std::to_string(cut_.y) + ")";
    webkit_web_view_evaluate_javascript(e.view, scroll.c_str(), static_cast<gssize>(scroll.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Minimum and maximum both the cut: the window manager offers no resizing either.
  void size_to_cut(WindowEntry& e) {
    GdkGeometry size{};
    size.min_width = size.max_width = cut_.width;
    size.min_height = size.max_height = cut_.height;
    gtk_window_set_geometry_hints(
        GTK_WINDOW(e.window), nullptr, &size,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_default_size(GTK_WINDOW(e.window), cut_.width, cut_.height);
    gtk_window_resize(GTK_WINDOW(e.window), cut_.width, cut_.height);
  }

  GdkRectangle full_{};  // the viewport: its place on the desktop (logical) and its size
  GdkRectangle cut_{};   // the part the window shows, in viewport pixels
  bool placed_ = false;  // full_.x and y are known
};

}  // namespace

std::unique_ptr<Surface> make_cut_surface() {
  return std::make_unique<CutSurface>();
}

}  // namespace lirra::shell
