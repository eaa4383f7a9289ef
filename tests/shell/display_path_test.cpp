/*
 * Checks how the display path and the GDK_BACKEND to set are chosen from the environment and an
 * optional Wayland compositor probe. choose_display_path gets an environment lookup and a probe
 * function, so each table row supplies its own variables and compositor without touching the
 * process. The second test runs the real probe_wayland against a display name that nothing serves.
 */
#include "shell/display_path.h"

#include <gtest/gtest.h>

#include <map>

namespace lirra::shell {
namespace {

// Each desktop the program may meet, and the user's own GDK_BACKEND on top of some.
TEST(DisplayPath, ChosenFromTheSessionAndTheUsersBackend) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    // layer_shell is the only probe field used: GNOME rows lack it and sway rows have it.
    std::optional<WaylandProbe> compositor;  // none: no Wayland display answers
    DisplayPath path;
    // The GDK_BACKEND value the choice should carry; empty in rows where it carries none.
    const char* gdk_backend;
  };
  const WaylandProbe gnome{.layer_shell = false}, sway{.layer_shell = true};
  const Case cases[] = {
      {"X11 session", {{"DISPLAY", ":0"}}, std::nullopt, DisplayPath::x11, ""},
      {"GNOME on Wayland",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       gnome,
       DisplayPath::xwayland,
       "x11"},
      {"sway with Xwayland",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       sway,
       DisplayPath::layer_shell,
       "wayland"},
      {"sway alone", {{"WAYLAND_DISPLAY", "wayland-1"}}, sway, DisplayPath::layer_shell, "wayland"},
      {"Wayland alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, gnome, DisplayPath::wayland, "wayland"},
      {"a stale WAYLAND_DISPLAY",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "gone"}},
       std::nullopt,
       DisplayPath::x11,
       ""},
      {"user's x11 under GNOME",
       {{"DISPLAY", ":0"}, {"GDK_BACKEND", "x11"}},
       gnome,
       DisplayPath::xwayland,
       ""},
      {"user's x11 under sway",
       {{"DISPLAY", ":0"}, {"GDK_BACKEND", "x11"}},
       sway,
       DisplayPath::x11,
       ""},
      {"user's wayland under GNOME",
       {{"DISPLAY", ":0"}, {"GDK_BACKEND", "wayland,x11"}},
       gnome,
       DisplayPath::wayland,
       ""},
      {"user's wayland under sway",
       {{"GDK_BACKEND", "wayland"}},
       sway,
       DisplayPath::layer_shell,
       ""},
      {"user's other backend", {{"GDK_BACKEND", "broadway"}}, gnome, DisplayPath::x11, ""},
  };
  for (const Case& c : cases) {
    // Counts probe calls, so each choice asks the compositor at most once.
    int probes = 0;
    const DisplayChoice choice = choose_display_path(
        [&](const char* name) -> const char* {
          auto it = c.env.find(name);
          // A missing variable reads as nullptr, as std::getenv would return.
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        [&] {
          ++probes;
          return c.compositor;
        });
    // Comparing the names makes a mismatch print readable text.
    EXPECT_EQ(display_path_name(choice.path), display_path_name(c.path)) << c.what;
    EXPECT_EQ(choice.gdk_backend, c.gdk_backend) << c.what;
    // Every choice, whichever path it picks, must give a reason.
    EXPECT_FALSE(choice.reason.empty()) << c.what;
    EXPECT_LE(probes, 1) << c.what;
  }
}

// The probe itself against no compositor at all: a display name that nothing serves.
TEST(DisplayPath, NoCompositorNoProbe) {
  const char* saved = std::getenv("WAYLAND_DISPLAY");
  // The old value is copied before setenv, and the saved pointer is tested below to tell whether
  // to restore or unset the variable.
  const std::string keep = saved ? saved : "";
  setenv("WAYLAND_DISPLAY", "lirra-test-no-such-display", 1);
  EXPECT_FALSE(probe_wayland());
  saved ? setenv("WAYLAND_DISPLAY", keep.c_str(), 1) : unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace lirra::shell
