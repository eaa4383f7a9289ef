// The pointer's own motion on a Wayland display, whatever the surface under it does (the
// relative-pointer protocol). A window that is dragged by moving its surface needs it: while a
// button is held, compositors disagree about which surface position the pointer's surface-local
// coordinates refer to once the surface has moved (sway keeps the one of the press).
#pragma once

#include <gdk/gdk.h>

#include <functional>

struct wl_registry;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

namespace lirra::shell {

class RelativeMotion {
 public:
  // Called with the motion summed since start(), in logical pixels.
  using Moved = std::function<void(double dx, double dy)>;

  RelativeMotion() = default;
  ~RelativeMotion();
  RelativeMotion(const RelativeMotion&) = delete;
  RelativeMotion& operator=(const RelativeMotion&) = delete;

  // Follows the pointer device of display until stop(). False when the compositor does not offer
  // the protocol (or the display is not a Wayland one).
  bool start(GdkDisplay* display, GdkDevice* pointer, Moved moved);
  void stop();

 private:
  static void on_global(void* data, wl_registry* registry, unsigned name, const char* interface,
                        unsigned version);
  static void on_motion(void* data, zwp_relative_pointer_v1*, unsigned, unsigned, int dx, int dy,
                        int, int);

  bool bind(GdkDisplay* display);

  bool bound_ = false;
  zwp_relative_pointer_manager_v1* manager_ = nullptr;
  zwp_relative_pointer_v1* pointer_ = nullptr;
  Moved moved_;
  double dx_ = 0, dy_ = 0;
};

}  // namespace lirra::shell
