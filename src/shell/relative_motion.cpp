/*
 * Follows one GDK pointer device through the Wayland relative-pointer protocol, summing its motion
 * and handing each new total to a callback. bind() looks for the manager once per object, on a
 * private event queue, and start() needs it: it drops any earlier pointer with stop(), makes a
 * relative pointer for the device's wl_pointer, zeroes the sums and waits for the compositor.
 * Motion events then arrive through GDK's dispatch of the default queue into on_motion(). The
 * destructor stops before destroying the manager.
 */
#include "shell/relative_motion.h"

#include <gdk/gdkwayland.h>
#include <wayland-client.h>

#include <cstring>

#include "relative-pointer-unstable-v1-client-protocol.h"

namespace lirra::shell {

// The relative pointer is destroyed before the manager that made it.
RelativeMotion::~RelativeMotion() {
  stop();
  if (manager_) zwp_relative_pointer_manager_v1_destroy(manager_);
}

void RelativeMotion::on_global(void* data, wl_registry* registry, unsigned name,
                               const char* interface, unsigned) {
  auto& self = *static_cast<RelativeMotion*>(data);
  // Only the first advertisement is bound, at version 1; later ones leave manager_ as it is.
  if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0 && !self.manager_)
    self.manager_ = static_cast<zwp_relative_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_relative_pointer_manager_v1_interface, 1));
}

void RelativeMotion::on_motion(void* data, zwp_relative_pointer_v1*, unsigned, unsigned, int dx,
                               int dy, int, int) {
  auto& self = *static_cast<RelativeMotion*>(data);
  // dx and dy come as 24.8 fixed point: 384 becomes 1.5.
  self.dx_ += wl_fixed_to_double(dx);
  self.dy_ += wl_fixed_to_double(dy);
  if (self.moved_) self.moved_(self.dx_, self.dy_);
}

// The globals are asked on a queue of our own, so that GDK's events wait for GDK; the manager
// then goes to the display's default queue, which GDK dispatches on the main loop.
bool RelativeMotion::bind(GdkDisplay* display) {
  // Binding is tried once: later calls, even with another display, repeat the first outcome.
  if (bound_) return manager_ != nullptr;
  bound_ = true;
  if (!GDK_IS_WAYLAND_DISPLAY(display)) return false;
  wl_display* wl = gdk_wayland_display_get_wl_display(display);
  wl_event_queue* queue = wl_display_create_queue(wl);
  if (!queue) return false;
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  wl_registry* registry = wl_display_get_registry(wrapped);
  // The registry made through the wrapper keeps its queue, so the wrapper is no longer needed.
  wl_proxy_wrapper_destroy(wrapped);
  static constexpr wl_registry_listener listener{on_global, [](void*, wl_registry*, unsigned) {}};
  wl_registry_add_listener(registry, &listener, this);
  wl_display_roundtrip_queue(wl, queue);
  wl_registry_destroy(registry);
  // Moved off the private queue before that queue is destroyed below.
  if (manager_) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager_), nullptr);
  wl_event_queue_destroy(queue);
  return manager_ != nullptr;
}

bool RelativeMotion::start(GdkDisplay* display, GdkDevice* pointer, Moved moved) {
  stop();
  if (!bind(display) || !GDK_IS_WAYLAND_DEVICE(pointer)) return false;
  wl_pointer* wl = gdk_wayland_device_get_wl_pointer(pointer);
  if (!wl) return false;
  pointer_ = zwp_relative_pointer_manager_v1_get_relative_pointer(manager_, wl);
  static constexpr zwp_relative_pointer_v1_listener listener{on_motion};
  zwp_relative_pointer_v1_add_listener(pointer_, &listener, this);
  moved_ = std::move(moved);
  dx_ = dy_ = 0;
  // The pointer's motion counts from when the compositor has the request: wait for that, without
  // dispatching GDK's own events here.
  wl_display* d = gdk_wayland_display_get_wl_display(display);
  // If no queue can be made, start() still succeeds, only without waiting.
  if (wl_event_queue* queue = wl_display_create_queue(d)) {
    wl_display_roundtrip_queue(d, queue);
    wl_event_queue_destroy(queue);
  }
  return true;
}

void RelativeMotion::stop() {
  // Calling stop() twice is harmless; the sums stay until the next start().
  if (pointer_) zwp_relative_pointer_v1_destroy(pointer_);
  pointer_ = nullptr;
  moved_ = nullptr;
}

}  // namespace lirra::shell
