/*
 * Chooses how windows reach the desktop and applies that choice to the environment before GTK
 * starts. choose_display_path is the decision alone, taking environment lookup and Wayland probing
 * as functions so it can be run without a display. select_display_path binds them to getenv and
 * probe_wayland, exports GDK_BACKEND when the choice names a value, and logs the outcome. The
 * probe is asked only on the branches whose result depends on the compositor.
 */
#include "shell/display_path.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lirra::shell {
namespace {

// The text before the first comma, or the whole value when there is none: "wayland,x11" gives
// "wayland".
std::string first_backend(std::string_view list) {
  return std::string(list.substr(0, list.find(',')));
}

// Reached only when the user set no GDK_BACKEND, so every choice here names the backend to export;
// Xwayland is taken to be there whenever DISPLAY is set.
DisplayChoice wayland_choice(const WaylandProbe& probe, bool x_display, std::string why) {
  if (probe.layer_shell)
    return {DisplayPath::layer_shell, "wayland", why + " with the layer-shell protocol"};
  if (x_display)
    return {DisplayPath::xwayland, "x11",
            why + " without the layer-shell protocol, so both windows go through Xwayland"};
  return {DisplayPath::wayland, "wayland",
          why + " with neither the layer-shell protocol nor Xwayland"};
}

struct DisconnectDisplay {
  void operator()(wl_display* d) const { wl_display_disconnect(d); }
};
struct DestroyRegistry {
  void operator()(wl_registry* r) const { wl_registry_destroy(r); }
};

// Only the layer-shell interface is recorded; every other global, and every removal, is ignored.
void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
    static_cast<WaylandProbe*>(data)->layer_shell = true;
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

}  // namespace

std::string_view display_path_name(DisplayPath path) {
  switch (path) {
    case DisplayPath::x11:
      return "x11";
    case DisplayPath::xwayland:
      return "xwayland";
    case DisplayPath::layer_shell:
      return "layer_shell";
    case DisplayPath::wayland:
      return "wayland";
  }
  return "x11";
}

DisplayChoice choose_display_path(const EnvGet& env, const WaylandProber& probe) {
  // An empty value counts the same as an unset one.
  const auto set = [&](const char* name) {
    const char* v = env(name);
    return v && *v;
  };
  const bool x_display = set("DISPLAY");
  if (set("GDK_BACKEND")) {
    // None of the branches for a user-set backend returns a gdk_backend, so the user's value is
    // never overwritten.
    const std::string user = env("GDK_BACKEND");
    const std::string backend = first_backend(user);
    const std::string why = "GDK_BACKEND=" + user + " set by the user";
    if (backend == "x11") {
      // Through Xwayland the overlay needs the cut window as much as when we choose it.
      auto wayland = probe();
      if (wayland && !wayland->layer_shell)
        return {DisplayPath::xwayland, "", why + ", in a Wayland session"};
      return {DisplayPath::x11, "", why};
    }
    if (backend == "wayland") {
      auto wayland = probe();
      if (wayland && wayland->layer_shell)
        return {DisplayPath::layer_shell, "", why + ", with the layer-shell protocol"};
      return {DisplayPath::wayland, "", why + ", without the layer-shell protocol"};
    }
    // Another backend of GTK's: its ordinary windows, with an input shape where it has one.
    return {DisplayPath::x11, "", why};
  }
  // A reachable Wayland display takes precedence over DISPLAY; without one the path is x11 whether
  // or not an X server is named.
  if (auto wayland = probe()) return wayland_choice(*wayland, x_display, "a Wayland session");
  return {DisplayPath::x11, "", x_display ? "an X session" : "no Wayland display"};
}

std::optional<WaylandProbe> probe_wayland() {
  std::unique_ptr<wl_display, DisconnectDisplay> display(wl_display_connect(nullptr));
  if (!display) return std::nullopt;
  std::unique_ptr<wl_registry, DestroyRegistry> registry(wl_display_get_registry(display.get()));
  WaylandProbe probe;
  if (!registry || wl_registry_add_listener(registry.get(), &kRegistryListener, &probe) != 0)
    return std::nullopt;
  // One roundtrip lets the registry deliver its initial globals to on_global; the registry is
  // destroyed before the display is disconnected, by declaration order, on every return.
  if (wl_display_roundtrip(display.get()) < 0) return std::nullopt;
  return probe;
}

DisplayPath select_display_path() {
  const DisplayChoice choice =
      choose_display_path([](const char* n) { return std::getenv(n); }, probe_wayland);
  // setenv overwrites, but this runs only when no user value was found, since choose_display_path
  // leaves gdk_backend empty otherwise.
  if (!choice.gdk_backend.empty()) setenv("GDK_BACKEND", choice.gdk_backend.c_str(), 1);
  std::fprintf(
      stderr, "lirra: display path %s: %s%s\n", display_path_name(choice.path).data(),
      choice.reason.c_str(),
      choice.gdk_backend.empty() ? "" : (" (GDK_BACKEND=" + choice.gdk_backend + ")").c_str());
  return choice.path;
}

}  // namespace lirra::shell
