// How the windows reach the desktop, chosen once before GTK opens its display:
//   x11          an X server alone;
//   xwayland     a Wayland session without the layer-shell protocol but with Xwayland (GNOME):
//                both windows go through Xwayland, the overlay's window cut to what it draws;
//   layer_shell  a Wayland compositor with the layer-shell protocol: the overlay is a layer
//   surface; wayland      Wayland with neither: the overlay is an ordinary Wayland window.
// A GDK_BACKEND the user set is honoured: it picks the backend, and the path follows from it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lirra::shell {

enum class DisplayPath { x11, xwayland, layer_shell, wayland };

std::string_view display_path_name(DisplayPath path);

// What a Wayland compositor offers, learnt from its globals.
struct WaylandProbe {
  bool layer_shell = false;  // zwlr_layer_shell_v1
};

struct DisplayChoice {
  DisplayPath path = DisplayPath::x11;
  std::string gdk_backend;  // the value GDK_BACKEND is to take; empty: leave it as it is
  std::string reason;       // why, for the line on standard error
};

using EnvGet = std::function<const char*(const char*)>;
// Connects to the Wayland display the environment names (WAYLAND_DISPLAY, else wayland-0);
// none when there is none to reach.
using WaylandProber = std::function<std::optional<WaylandProbe>()>;

// The decision alone: env answers the variables, probe is asked only when the choice needs it.
DisplayChoice choose_display_path(const EnvGet& env, const WaylandProber& probe);

// The compositor at the environment's Wayland display, through libwayland-client.
std::optional<WaylandProbe> probe_wayland();

// Decides for this process, sets GDK_BACKEND as decided and says so in one line on standard
// error. Call before GTK starts and before any other thread runs.
DisplayPath select_display_path();

}  // namespace lirra::shell
