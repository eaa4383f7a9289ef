// Looks at the windows of an X display the way a window manager would: by their WM_WINDOW_ROLE,
// their map state and their input shape. Also moves the pointer and asks a window to close.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/hang_limit.h"

namespace lirra::testing {

struct XRect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

class XProbe {
 public:
  explicit XProbe(const std::string& display);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The top-level window with that role, waiting up to limit for it to appear.
  std::optional<::Window> find(const std::string& role,
                               std::chrono::milliseconds limit = kHangLimit);
  bool viewable(::Window w);
  bool wait_viewable(::Window w, bool wanted, std::chrono::milliseconds limit = kHangLimit);
  XRect geometry(::Window w);
  // The rectangles of the window's input shape (none: it lets all input through).
  int input_rectangles(::Window w, XRect* first = nullptr);
  std::vector<XRect> input_shape(::Window w);
  void warp_pointer(int x, int y);
  // What a window manager sends when the user clicks the close button.
  void request_close(::Window w);
  // What a window manager does when the user clicks into a window, drags it, minimizes or
  // maximizes it: give it the input focus; move it; unmap it; mark it maximized in _NET_WM_STATE.
  void focus(::Window w);
  void move(::Window w, int x, int y);
  void iconify(::Window w);
  void mark_maximized(::Window w);

 private:
  Display* display_ = nullptr;
};

}  // namespace lirra::testing
