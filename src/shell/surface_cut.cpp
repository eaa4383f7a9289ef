// The overlay on an X display, its X window cut to what the page draws: the smallest rectangle
// holding its drawn parts, shadows included. Without a GPU every frame is composited whole, so a
// window of the bar's size costs a fraction of the full one; through Xwayland it is also the only
// way clicks reach Wayland-native windows below (mutter drops those that fall outside an X
// window's input shape). What is drawn is what the page tells beside its hit rectangles (all of
// it when the page does not tell), never the hit rectangles themselves; the input shape within
// the cut is their union.
//
// The page keeps laying out in its full viewport: a style sheet holds its document at the
// configured size, and the document is scrolled to the part the window shows. (A web view of the
// full size at an offset inside a smaller window does not work: WebKitGTK then renders only the
// view's top-left part.) The window stands where that part stands in the whole window, so the
// pixels on screen are the same.
#include <algorithm>
#include <cmath>
#include <deque>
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
    cut_ = nothing();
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
                       static_cast<CutSurface*>(entry->surface.get())->configured(*entry, *c);
                       return FALSE;
                     }),
                     &e);
  }

  void move(WindowEntry& e, PhysicalPosition p) override {
    const double s = gtk_widget_get_scale_factor(e.window);
    full_.x = static_cast<int>(std::floor(p.x / s));
    full_.y = static_cast<int>(std::floor(p.y / s));
    place(e);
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
    recut(e, wanted(*e.input));
    shape(e);
  }

 private:
  struct Asked {
    int x, y;          // where the window was asked to stand
    GdkRectangle cut;  // showing that part
  };
  static constexpr std::size_t kAskedKept = 16;

  // Nothing drawn: one pixel at the bottom centre, which takes no input.
  GdkRectangle nothing() const { return {full_.width / 2, full_.height - 1, 1, 1}; }

  // The part of the viewport that the page draws (all of it when the page did not tell); none
  // when it draws nothing.
  std::optional<GdkRectangle> wanted(const InputRegion& input) const {
    if (input.whole || !input.drawn) return GdkRectangle{0, 0, full_.width, full_.height};
    const auto box = painted_extent(*input.drawn, {0, 0, full_.width, full_.height});
    if (!box) return std::nullopt;
    return GdkRectangle{box->x, box->y, box->w, box->h};
  }

  // The input shape in the window's own pixels, held to the part it shows (none of it when
  // nothing is drawn). Set again once the window has its new size: mutter keeps a shape only
  // within the size the window had when it was set.
  void shape(WindowEntry& e) {
    const int w = drawn_ ? cut_.width : 0, h = drawn_ ? cut_.height : 0;
    shape_input(e, PixelBox{cut_.x, cut_.y, w, h});
  }

  // Every place the window takes is told here. One the program did not ask for is the window
  // manager's (the user's drag or keyboard move, its placement rules): the viewport went along
  // with the part the window showed at that size, and every later cut stands from there.
  void configured(WindowEntry& e, const GdkEventConfigure& c) {
    const bool ours = std::any_of(asked_.begin(), asked_.end(),
                                  [&](const Asked& a) { return a.x == c.x && a.y == c.y; });
    if (!ours) {
      GdkRectangle shown = cut_;
      if (c.width != cut_.width || c.height != cut_.height)
        for (auto a = asked_.rbegin(); a != asked_.rend(); ++a)
          if (a->cut.width == c.width && a->cut.height == c.height) {
            shown = a->cut;
            break;
          }
      full_.x = c.x - shown.x;
      full_.y = c.y - shown.y;
      asked_.clear();
      if (g_getenv("LIRRA_SHELL_TRACE"))  // for the desktop tests
        g_printerr("lirra-shell: %s moved to %d,%d\n", e.config.label.c_str(), full_.x, full_.y);
      // A cut asked for meanwhile stands at the new place.
      if (!same(shown, cut_)) place(e);
    }
    if (c.width == cut_.width && c.height == cut_.height) shape(e);
  }

  // Resizes and moves the window in one go so that the viewport stays where it stands.
  void recut(WindowEntry& e, std::optional<GdkRectangle> drawn) {
    drawn_ = drawn.has_value();
    const GdkRectangle cut = drawn.value_or(nothing());
    if (same(cut, cut_)) return;
    cut_ = cut;
    size_to_cut(e);
    place(e);
    const std::string scroll = "window.__lirra_cut&&window.__lirra_cut(" + std::to_string(cut_.x) +
                               "," + std::to_string(cut_.y) + ")";
    webkit_web_view_evaluate_javascript(e.view, scroll.c_str(), static_cast<gssize>(scroll.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Puts the window where the part it shows stands in the viewport.
  void place(WindowEntry& e) {
    const Asked a{full_.x + cut_.x, full_.y + cut_.y, cut_};
    if (asked_.size() == kAskedKept) asked_.pop_front();
    asked_.push_back(a);
    // Mapped, its new size hints, place and size go to the window manager at once: moved first
    // at its old size (GTK resizes later), a window near the screen's edge would reach past it
    // and be pushed back.
    GdkWindow* w = gtk_widget_get_window(e.window);
    if (!w || !gtk_widget_get_mapped(e.window)) {
      gtk_window_move(GTK_WINDOW(e.window), a.x, a.y);
      return;
    }
    GdkGeometry size = size_hints();
    gdk_window_set_geometry_hints(w, &size, kSizeHints);
    gdk_window_move_resize(w, a.x, a.y, cut_.width, cut_.height);
  }

  // Minimum and maximum both the cut: the window manager offers no resizing either.
  static constexpr auto kSizeHints =
      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
  GdkGeometry size_hints() const {
    GdkGeometry size{};
    size.min_width = size.max_width = cut_.width;
    size.min_height = size.max_height = cut_.height;
    return size;
  }
  void size_to_cut(WindowEntry& e) {
    GdkGeometry size = size_hints();
    gtk_window_set_geometry_hints(GTK_WINDOW(e.window), nullptr, &size, kSizeHints);
    gtk_window_set_default_size(GTK_WINDOW(e.window), cut_.width, cut_.height);
    gtk_window_resize(GTK_WINDOW(e.window), cut_.width, cut_.height);
  }

  static bool same(const GdkRectangle& a, const GdkRectangle& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }

  GdkRectangle full_{};  // the viewport: its place on the desktop (logical) and its size
  GdkRectangle cut_{};   // the part the window shows, in viewport pixels
  bool drawn_ = false;   // the page draws something there
  // The places asked since the window manager last moved the window, the latest last.
  std::deque<Asked> asked_;
};

}  // namespace

std::unique_ptr<Surface> make_cut_surface() {
  return std::make_unique<CutSurface>();
}

}  // namespace lirra::shell
