// The GTK forms of Window and AppHandle: every operation is carried to the main thread and answered
// there. GTK 3 works in logical pixels; the physical ones are logical x the window's scale factor.
#include <gdk/gdkx.h>

#include <cmath>
#include <string>

#include "shell/main_thread.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

constexpr std::string_view kGone = "the window no longer exists";

// GTK 3 scale factors are whole numbers, so every logical-to-physical conversion in this file
// multiplies by an int.
int scale_of(const WindowEntry& e) {
  return gtk_widget_get_scale_factor(e.window);
}

// The pointer position comes in the display's logical coordinates and is scaled by this window's
// factor, not by that of the monitor under the pointer.
Result<PhysicalPosition> cursor_of(const WindowEntry& e) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(e.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return err("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int s = scale_of(e);
  return PhysicalPosition{x * s, y * s};
}

// For the desktop tests: where the window now takes input, in its page's pixels.
void trace_input(const WindowEntry& e) {
  // Prints nothing unless the variable is set and a region has been stored; otherwise one line,
  // such as "lirra-shell: <label> input 0,0,200,40".
  if (!g_getenv("LIRRA_SHELL_TRACE") || !e.input) return;
  std::string line = "lirra-shell: " + e.config.label + " input";
  if (e.input->whole) line += " whole";
  // The page may report any number, NaN too: only those an int holds are cast to one.
  const auto number = [](double v) {
    // NaN fails the comparison and huge values exceed it, so both are printed as doubles, since
    // casting them to int would be undefined.
    return std::abs(v) < 1e9 ? std::to_string(static_cast<int>(v)) : std::to_string(v);
  };
  for (const HitRect& r : e.input->rects)
    line += " " + number(r.x) + "," + number(r.y) + "," + number(r.w) + "," + number(r.h);
  g_printerr("%s\n", line.c_str());
}

// Names its window by label instead of holding it: each call looks the entry up afresh on the main
// thread, so a handle may outlive its window and then fails with kGone.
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
  // Moving, origin, input and outer frame are all left to the entry's surface object.
  Result<void> set_position(PhysicalPosition p) override {
    return with([p](WindowEntry& e) -> Result<void> {
      e.surface->move(e, p);
      return ok();
    });
  }
  // The outer frame in logical pixels times the scale: 400 x 300 at scale 2 gives 800 x 600.
  Result<PhysicalSize> outer_size() override {
    return with([](WindowEntry& e) -> Result<PhysicalSize> {
      const GdkRectangle frame = outer_frame(e);
      const int s = scale_of(e);
      return PhysicalSize{static_cast<std::uint32_t>(frame.width * s),
                          static_cast<std::uint32_t>(frame.height * s)};
    });
  }
  Result<PhysicalPosition> inner_position() override {
    return with([](WindowEntry& e) -> Result<PhysicalPosition> { return e.surface->origin(e); });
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
  Result<void> set_input_region(const InputRegion& region) override {
    // on_main yields the lambda's own result, so the lambda has run by the time this returns and
    // the reference to region is still valid when it is read.
    return with([&region](WindowEntry& e) -> Result<void> {
      // Stored before it is applied, since apply_input reads it from e.input and trace_input
      // reports what was stored.
      e.input = region;
      e.surface->apply_input(e);
      trace_input(e);
      return ok();
    });
  }
  Result<PhysicalPosition> cursor_position() override {
    return with([](WindowEntry& e) { return cursor_of(e); });
  }
  Result<std::uintptr_t> native_handle() override {
    // Only an X11 GdkWindow has an XID; on any other backend the call fails.
    return with([](WindowEntry& e) -> Result<std::uintptr_t> {
      GdkWindow* w = gtk_widget_get_window(e.window);
      if (!GDK_IS_X11_WINDOW(w)) return err("no native window handle on this display");
      return static_cast<std::uintptr_t>(gdk_x11_window_get_xid(w));
    });
  }

 private:
  // Runs op on the main thread against the current entry for label_; if the shell is gone or the
  // label is not found, the result is the kGone error, so each op's return type must be
  // constructible from err.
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

  std::weak_ptr<App::Shell> shell_;
  std::string label_;
};

// Holds the shell weakly like GtkShellWindow, so once the shell is gone its calls drop events or
// return null or false.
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
    // found is read after run_on_main returns, so the lookup has finished by then; null means no
    // window has that label.
    run_on_main([&] {
      if (auto shell = shell_.lock()) found = shell->window_handle(label);
    });
    return found;
  }
  bool request_exit(int code) override {
    // Unlike the other members, this runs on the calling thread.
    auto shell = shell_.lock();
    return shell && shell->request_exit(code);
  }

 private:
  void send(std::optional<std::string> target, std::string_view event, std::string payload) {
    // The task keeps its own copies of target, name and payload, since the caller's views need not
    // live until it runs; the shell is locked again inside, so an event sent after shutdown is
    // dropped.
    post_to_main([shell = shell_, target = std::move(target), event = std::string(event),
                  payload = std::move(payload)] {
      if (auto s = shell.lock()) s->deliver(event, payload, target);
    });
  }

  std::weak_ptr<App::Shell> shell_;
};

}  // namespace

// Geometry and work area are scaled by the monitor's own factor: a 1920 x 1080 logical monitor at
// scale 2 reports 3840 x 2160.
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

GdkRectangle outer_frame(WindowEntry& e) {
  return e.surface->outer_frame(e);
}

// With primary true the display may name no monitor and the result is null, which the callers turn
// into an empty optional.
GdkMonitor* gdk_monitor_of(const WindowEntry& e, bool primary) {
  GdkDisplay* display = gtk_widget_get_display(e.window);
  return primary ? gdk_display_get_primary_monitor(display)
                 : gdk_display_get_monitor_at_window(display, gtk_widget_get_window(e.window));
}

// Null for an unknown label; otherwise a new handle on each call, built from self.
std::shared_ptr<Window> App::Shell::window_handle(std::string_view label) {
  if (!find(label)) return nullptr;
  return std::make_shared<GtkShellWindow>(self, std::string(label));
}

// The handle keeps the shell only weakly, so it does not keep the shell alive.
std::shared_ptr<AppHandle> App::handle() const {
  return std::make_shared<GtkAppHandle>(shell_);
}

}  // namespace lirra::shell
