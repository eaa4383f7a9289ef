// The desktops the overlay is tested on. A Desktop owns a compositor of its own (and the X server
// or session bus it runs on), takes real input through that compositor and screenshots what it
// composites. Every process it starts ends with it.
//
// One file per compositor builds one: mutter.cpp (GNOME's, nested on Xvfb, with or without
// Xwayland), x11.cpp (Xvfb with mutter as its X11 window manager), sway.cpp (headless sway with
// Xwayland), kwin.cpp (KDE Plasma's KWin, on Wayland with Xwayland or as an Xvfb's window
// manager). Each desktop test file lists the desktops it runs on.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/support/image.h"
#include "desktop/support/session.h"

namespace lirra::testing {

class Desktop {
 public:
  virtual ~Desktop() = default;
  // NAME=value entries (a bare NAME unsets it) for every program started on this desktop, the
  // session's own included.
  virtual std::vector<std::string> client_env() const = 0;
  // Whether X11 clients can run on it (an X server or Xwayland), and Wayland-native ones.
  virtual bool has_x() const = 0;
  virtual bool has_wayland() const = 0;
  // Real input: the pointer moves there and the primary button goes down and up.
  virtual void click(int x, int y) = 0;
  // A click as quick as input goes: the button comes up as soon as it went down.
  virtual void tap(int x, int y) = 0;
  virtual void drag(int from_x, int from_y, int to_x, int to_y) = 0;
  // What is on screen now, as the compositor drew it.
  virtual Image screenshot() = 0;
};

// What a desktop that cannot run here throws when started (its compositor missing or refused): the
// tests on it skip, with this as the reason.
class DesktopUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::unique_ptr<Desktop> start_mutter(DesktopSession& session, bool with_xwayland);
std::unique_ptr<Desktop> start_x11(DesktopSession& session);
std::unique_ptr<Desktop> start_sway(DesktopSession& session);  // sway.h

// Input and screenshots through an X display that shows the composited screen.
void x_click(const std::string& display, int x, int y);
void x_tap(const std::string& display, int x, int y);
void x_drag(const std::string& display, int from_x, int from_y, int to_x, int to_y);
Image x_screenshot(const std::string& display, const std::filesystem::path& folder);
// Whether a window manager manages the display: its check window is named on the root.
bool x_managed(const std::string& display);

}  // namespace lirra::testing
