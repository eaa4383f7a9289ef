// The pointer over one X window, asked on an X connection of its own: the click-through check
// polls it 25 times a second, and this way a still pointer wakes neither the main loop nor GDK.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/app_handle.h"

namespace lirra::shell {

class XPointer {
 public:
  // None when the display cannot be reached or the window is unknown to it.
  static std::unique_ptr<XPointer> open(const char* display, std::uint32_t window, int scale);

  // The cursor and the window's origin on the desktop in X's pixels (the physical ones), with the
  // window's scale factor: one round trip. Calls from one thread at a time.
  Result<PointerSample> sample();
  // From the main thread, when the window's scale factor changes.
  void set_scale(int scale) { scale_ = scale; }

  struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
  };
  XPointer(std::unique_ptr<xcb_connection_t, Disconnect> connection, xcb_window_t window,
           xcb_window_t root, int scale)
      : connection_(std::move(connection)), window_(window), root_(root), scale_(scale) {}

 private:
  std::unique_ptr<xcb_connection_t, Disconnect> connection_;
  xcb_window_t window_;
  xcb_window_t root_;  // of the window's screen
  std::atomic<int> scale_;
};

}  // namespace lirra::shell
