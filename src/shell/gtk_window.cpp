// The GTK forms of Window and AppHandle: every operation is carried to the main thread and answered
// there. GTK 3 works in logical pixels; the physical ones are logical x the window's scale factor.
#include <gdk/gdkx.h>

#include <cmath>
#include <mutex>

#include "shell/main_thread.h"
#include "shell/shell_state.h"
#include "shell/x_pointer.h"

namespace lirra::shell {
namespace {

constexpr std::string_view kGone = "the window no longer exists";

int scale_of(const WindowEntry& e) {
  return gtk_widget_get_scale_factor(e.window);
}

PhysicalPosition origin_of(const WindowEntry& e) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(e.window), &x, &y);
  const int s = scale_of(e);
  return {x * s, y * s};
}

Result<PhysicalPosition> cursor_of(const WindowEntry& e) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(e.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return err("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int s = scale_of(e);
  return PhysicalPosition{x * s, y * s};
}

// An empty input shape lets every pointer event through to the windows below; none restores it.
void set_input_shape(const WindowEntry& e, bool ignore) {
  GdkWindow* w = gtk_widget_get_window(e.window);
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(w, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(w, nullptr, 0, 0);
  }
  // Answer once the X server has the new shape, so the answer means the change took effect.
  gdk_display_sync(gdk_window_get_display(w));
}

// The window's scale factor follows it into the pointer: the boxed handle is the signal's own.
void follow_scale(GtkWidget* window, const std::shared_ptr<XPointer>& pointer) {
  auto boxed = std::make_unique<std::shared_ptr<XPointer>>(pointer);
  g_signal_connect_data(
      window, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* w, GParamSpec*, gpointer data) {
        (*static_cast<std::shared_ptr<XPointer>*>(data))->set_scale(gtk_widget_get_scale_factor(w));
      }),
      boxed.release(),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<XPointer>*>(data); },
      GConnectFlags{});
}

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(std::weak_ptr<App::Shell> shell, std::string label)
      : shell_(std::move(shell)), label_(std::move(label)) {}

  std::string label() const override { return label_; }

  Result<void> show() override {
    return with([](WindowEntry& e) -> Result<void> {
      gtk_widget_show(e.window);
      return ok();
    });
  }
  Result<void> hide() override {
    return with([](WindowEntry& e) -> Result<void> {
      gtk_widget_hide(e.window);
      return ok();
    });
  }
  Result<void> unminimize() override {
    return with([](WindowEntry& e) -> Result<void> {
      gtk_window_deiconify(GTK_WINDOW(e.window));
      return ok();
    });
  }
  Result<void> set_focus() override {
    return with([](WindowEntry& e) -> Result<void> {
      gtk_window_present(GTK_WINDOW(e.window));
      return ok();
    });
  }
  Result<void> set_position(PhysicalPosition p) override {
    return with([p](WindowEntry& e) -> Result<void> {
      const double s = scale_of(e);
      gtk_window_move(GTK_WINDOW(e.window), static_cast<int>(std::floor(p.x / s)),
                      static_cast<int>(std::floor(p.y / s)));
      return ok();
    });
  }
  Result<PhysicalSize> outer_size() override {
    return with([](WindowEntry& e) -> Result<PhysicalSize> {
      const GdkRectangle frame = outer_frame(e);
      const int s = scale_of(e);
      return PhysicalSize{static_cast<std::uint32_t>(frame.width * s),
                          static_cast<std::uint32_t>(frame.height * s)};
    });
  }
  Result<PhysicalPosition> inner_position() override {
    return with([](WindowEntry& e) -> Result<PhysicalPosition> { return origin_of(e); });
  }
  Result<double> scale_factor() override {
    return with([](WindowEntry& e) -> Result<double> { return static_cast<double>(scale_of(e)); });
  }
  Result<std::optional<Monitor>> current_monitor() override {
    return with([](WindowEntry& e) -> Result<std::optional<Monitor>> {
      GdkMonitor* m = gdk_monitor_of(e, false);
      if (!m) return std::optional<Monitor>{};
      return std::optional<Monitor>{monitor_of(m)};
    });
  }
  Result<std::optional<Monitor>> primary_monitor() override {
    return with([](WindowEntry& e) -> Result<std::optional<Monitor>> {
      GdkMonitor* m = gdk_monitor_of(e, true);
      if (!m) return std::optional<Monitor>{};
      return std::optional<Monitor>{monitor_of(m)};
    });
  }
  Result<void> set_ignore_cursor_events(bool ignore) override {
    return with([ignore](WindowEntry& e) -> Result<void> {
      set_input_shape(e, ignore);
      return ok();
    });
  }
  Result<PhysicalPosition> cursor_position() override {
    return with([](WindowEntry& e) { return cursor_of(e); });
  }
  // On X the pointer is asked on a connection of this handle's own, so a check that changes
  // nothing stays off the main thread; elsewhere the whole check is one trip there.
  PassThrough update_pass_through(const PassThroughDecision& decide) override {
    std::lock_guard lock(pointer_mu_);
    if (!pointer_opened_) {
      pointer_opened_ = true;
      pointer_ = open_pointer();
    }
    if (!pointer_) return update_on_main(decide);
    auto sample = pointer_->sample();
    if (!sample) return PassThrough::not_sampled;
    const auto wanted = decide(*sample);
    if (!wanted) return PassThrough::unchanged;
    return set_ignore_cursor_events(*wanted) ? PassThrough::applied : PassThrough::refused;
  }
  Result<std::uintptr_t> native_handle() override {
    return with([](WindowEntry& e) -> Result<std::uintptr_t> {
      GdkWindow* w = gtk_widget_get_window(e.window);
      if (!GDK_IS_X11_WINDOW(w)) return err("no native window handle on this display");
      return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(w));
    });
  }

 private:
  template <class F>
  auto with(F&& op) -> std::invoke_result_t<F&, WindowEntry&> {
    using R = std::invoke_result_t<F&, WindowEntry&>;
    return on_main([&]() -> R {
      auto shell = shell_.lock();
      WindowEntry* e = shell ? shell->find(label_) : nullptr;
      if (!e) return err(std::string(kGone));
      return op(*e);
    });
  }

  std::shared_ptr<XPointer> open_pointer() {
    auto opened = with([](WindowEntry& e) -> Result<std::shared_ptr<XPointer>> {
      GdkWindow* w = gtk_widget_get_window(e.window);
      if (!GDK_IS_X11_WINDOW(w)) return std::shared_ptr<XPointer>();
      std::shared_ptr<XPointer> pointer = XPointer::open(
          gdk_display_get_name(gdk_window_get_display(w)), gdk_x11_window_get_xid(w), scale_of(e));
      if (pointer) follow_scale(e.window, pointer);
      return pointer;
    });
    return opened ? *opened : nullptr;
  }

  PassThrough update_on_main(const PassThroughDecision& decide) {
    auto step = with([&](WindowEntry& e) -> Result<PassThrough> {
      auto cursor = cursor_of(e);
      if (!cursor) return PassThrough::not_sampled;
      const auto wanted = decide({*cursor, origin_of(e), double(scale_of(e))});
      if (!wanted) return PassThrough::unchanged;
      set_input_shape(e, *wanted);
      return PassThrough::applied;
    });
    return step ? *step : PassThrough::not_sampled;
  }

  std::weak_ptr<App::Shell> shell_;
  std::string label_;
  std::mutex pointer_mu_;  // one pass-through check at a time
  bool pointer_opened_ = false;
  std::shared_ptr<XPointer> pointer_;
};

class GtkAppHandle final : public AppHandle {
 public:
  explicit GtkAppHandle(std::weak_ptr<App::Shell> shell) : shell_(std::move(shell)) {}

  void emit(std::string_view event, std::string payload_json) override {
    send(std::nullopt, event, std::move(payload_json));
  }
  void emit_to(std::string_view label, std::string_view event, std::string payload_json) override {
    send(std::string(label), event, std::move(payload_json));
  }
  std::shared_ptr<Window> window(std::string_view label) override {
    std::shared_ptr<Window> found;
    run_on_main([&] {
      if (auto shell = shell_.lock()) found = shell->window_handle(label);
    });
    return found;
  }
  bool request_exit(int code) override {
    auto shell = shell_.lock();
    return shell && shell->request_exit(code);
  }

 private:
  void send(std::optional<std::string> target, std::string_view event, std::string payload) {
    post_to_main([shell = shell_, target = std::move(target), event = std::string(event),
                  payload = std::move(payload)] {
      if (auto s = shell.lock()) s->deliver(event, payload, target);
    });
  }

  std::weak_ptr<App::Shell> shell_;
};

}  // namespace

Monitor monitor_of(GdkMonitor* m) {
  const int s = gdk_monitor_get_scale_factor(m);
  GdkRectangle g, wa;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &wa);
  auto size = [s](int w, int h) {
    return PhysicalSize{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
  };
  return Monitor{{g.x * s, g.y * s},
                 size(g.width, g.height),
                 {wa.x * s, wa.y * s},
                 size(wa.width, wa.height),
                 static_cast<double>(s)};
}

GdkRectangle outer_frame(const WindowEntry& e) {
  GdkRectangle frame{};
  if (gtk_widget_get_mapped(e.window)) {
    gdk_window_get_frame_extents(gtk_widget_get_window(e.window), &frame);
  } else {
    gtk_window_get_position(GTK_WINDOW(e.window), &frame.x, &frame.y);
    gtk_window_get_size(GTK_WINDOW(e.window), &frame.width, &frame.height);
  }
  return frame;
}

GdkMonitor* gdk_monitor_of(const WindowEntry& e, bool primary) {
  GdkDisplay* display = gtk_widget_get_display(e.window);
  return primary ? gdk_display_get_primary_monitor(display)
                 : gdk_display_get_monitor_at_window(display, gtk_widget_get_window(e.window));
}

std::shared_ptr<Window> App::Shell::window_handle(std::string_view label) {
  if (!find(label)) return nullptr;
  return std::make_shared<GtkShellWindow>(self, std::string(label));
}

std::shared_ptr<AppHandle> App::handle() const {
  return std::make_shared<GtkAppHandle>(shell_);
}

}  // namespace lirra::shell
