// Internal to the shell: how a window is put on the desktop on the display path chosen at start-up
// (display_path.h). One small file per way, behind the same calls:
//   surface_x11.cpp          the ordinary GTK window: every main window
//   surface_cut.cpp          the overlay on any X display (X11, and Xwayland in a GNOME session),
//                            its window cut to what the page draws
//   surface_layer_shell.cpp  the overlay as a layer surface
//   surface_wayland.cpp      the overlay as an ordinary Wayland window
// All on the main thread. Positions are those of the page's full viewport, whatever part of it
// the window shows, so that the rest of the program never asks which way was taken.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "runtime/app_handle.h"
#include "shell/display_path.h"
#include "shell/input_shape.h"

namespace lirra::shell {

struct WindowEntry;

class Surface {
 public:
  virtual ~Surface() = default;
  // The web view has been added, the window is not realized yet.
  virtual void configure(WindowEntry& e);
  // After each map: the desktop may have dropped the input region on the way.
  virtual void mapped(WindowEntry& e);
  // Puts the viewport's top-left corner at p (physical pixels).
  virtual void move(WindowEntry& e, PhysicalPosition p);
  // The viewport's top-left corner on the desktop (physical pixels).
  virtual PhysicalPosition origin(WindowEntry& e);
  // The window's outer edges in logical pixels, the window manager's frame included once mapped.
  virtual GdkRectangle outer_frame(WindowEntry& e);
  // The page's viewport in logical pixels: the window's size, or more where it shows a part.
  virtual GdkRectangle viewport(WindowEntry& e);
  // e.input has changed: make the window take input there.
  virtual void apply_input(WindowEntry& e);
  // A press on a drag region, the primary button still down: the window follows the pointer until
  // the button is released.
  virtual void begin_drag(WindowEntry& e);
};

// Gives the window the input shape e.input says, its rectangles held to the part of the viewport
// that the window shows (all of it unless told) and placed in the window's own pixels, and waits
// until the display server has it.
void shape_input(WindowEntry& e, std::optional<PixelBox> shown = std::nullopt);

std::unique_ptr<Surface> make_x11_surface();
std::unique_ptr<Surface> make_cut_surface();
std::unique_ptr<Surface> make_layer_shell_surface();
std::unique_ptr<Surface> make_wayland_surface();

// The surface of a window on this path: kept-above windows (the overlay) take the path's own way,
// every other window is an ordinary one. LIRRA_SHELL_WHOLE_OVERLAY=1 keeps the overlay's window
// whole on X11: the desktop tests' reference for the cut window's pixels.
std::unique_ptr<Surface> make_surface(DisplayPath path, bool always_on_top);

}  // namespace lirra::shell
