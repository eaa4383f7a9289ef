// The overlay on each desktop: where it stands, what it keeps above, which clicks it takes and
// which reach the windows below, its drag grip, and its looks against X11.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop/overlay_on_desktop.h"

namespace lirra::testing {
namespace {

using namespace std::chrono_literals;

bool teal_button(Rgb c) {
  return c.g > 150 && c.r < 140 && c.b > 120;
}

TEST_P(OverlayOnDesktop, ChoosesItsPathAndStandsWhereThePlacementPutsIt) {
  EXPECT_EQ(app_->display_path(), GetParam().path);
  const Image shot = desktop_->screenshot();
  save(shot, "placed");
  auto bar = find_bar(shot);
  ASSERT_TRUE(bar);
  const Box page = bar_in_page();
  std::printf("[ %s ] bar at (%d, %d); the placement rules put it at (%d, %d)\n",
              GetParam().name.c_str(), bar->x, bar->y, kPageX + page.x, kPageY + page.y);
  if (GetParam().placed) {
    EXPECT_EQ(bar->x, kPageX + page.x);
    EXPECT_EQ(bar->y, kPageY + page.y);
  }
}

TEST_P(OverlayOnDesktop, TakesNoFocusAndStaysAboveTheWindowBelow) {
  if (GetParam().refuses_focus) {
    EXPECT_EQ(below_->focus_losses(), focus_losses_) << "showing the overlay took the focus";
    EXPECT_TRUE(below_->has_focus());
  } else {
    std::printf("[ %s ] a plain Wayland window cannot refuse the focus: showing the overlay %s\n",
                GetParam().name.c_str(),
                below_->focus_losses() > focus_losses_ ? "took it" : "left it where it was");
  }
  const auto before = find_bar(desktop_->screenshot());
  ASSERT_TRUE(before);
  // The window below is raised, then clicked where the overlay draws nothing.
  below_->raise();
  const int presses = below_->presses();
  desktop_->click(kPageX + 380, kPageY + 100);
  EXPECT_TRUE(below_->wait_press(presses));
  std::this_thread::sleep_for(300ms);
  const Image shot = desktop_->screenshot();
  save(shot, "raised-below");
  const auto after = find_bar(shot);
  if (GetParam().kept_above) {
    ASSERT_TRUE(after) << "the window below covers the overlay";
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);
  } else {
    std::printf(
        "[ %s ] a plain Wayland window cannot keep itself above: after the window below "
        "was raised and clicked the bar is %s\n",
        GetParam().name.c_str(), after ? "still visible" : "covered");
  }
}

TEST_P(OverlayOnDesktop, ClicksOutsideItsControlsReachTheWindowBelow) {
  const auto bar = find_bar(desktop_->screenshot());
  ASSERT_TRUE(bar);
  const Box page = bar_in_page();
  const int bx = bar->x, by = bar->y;  // the bar's top-left on screen
  // First on the bar itself, on its title (no button): the overlay takes it. (On a desktop that
  // does not keep it above, a click below raises that window over it.)
  const int on_bar = below_->presses();
  desktop_->click(bx + 150, by + page.h / 2);
  EXPECT_FALSE(below_->wait_press(on_bar, 1500ms)) << "a click on the bar passed through it";
  struct Point {
    const char* what;
    int x, y;
    bool in_shadow;  // drawn but not taken
  };
  const Point outside[] = {
      {"within the overlay's area, above its cards", bx + page.w / 2, by - 200, false},
      {"just above the bar, in its shadow", bx + page.w / 2, by - 8, true},
      {"left of the bar, in its shadow", bx - 10, by + page.h / 2, true},
  };
  for (const Point& p : outside) {
    const int before = below_->presses();
    desktop_->click(p.x, p.y);
    if (!p.in_shadow || GetParam().shadow_passes_to_wayland) {
      EXPECT_TRUE(below_->wait_press(before)) << p.what;
    } else {
      EXPECT_FALSE(below_->wait_press(before, 1500ms)) << p.what;
      std::printf(
          "[ %s ] a click %s does not reach the Wayland-native window below: mutter drops "
          "clicks outside an Xwayland window's input shape\n",
          GetParam().name.c_str(), p.what);
    }
  }
  // An X11 window below, where X11 clients run beside Wayland-native ones: clicks outside the
  // controls reach it, the shadow's included.
  if (desktop_->has_x() && desktop_->has_wayland()) {
    PressRecorder x11(*desktop_, "x11", "ffffff");
    ASSERT_TRUE(x11.ready());
    std::this_thread::sleep_for(300ms);
    for (const Point& p : outside) {
      const int before = x11.presses();
      desktop_->click(p.x, p.y);
      EXPECT_TRUE(x11.wait_press(before)) << p.what << " (X11 window below)";
    }
    const int before = x11.presses();
    desktop_->click(bx + 150, by + page.h / 2);
    EXPECT_FALSE(x11.wait_press(before, 1500ms)) << "a click on the bar passed to the X11 window";
  }
}

TEST_P(OverlayOnDesktop, HistoryButtonOpensTheMainWindow) {
  const Image shot = desktop_->screenshot();
  const auto bar = find_bar(shot);
  ASSERT_TRUE(bar);
  const Box page = bar_in_page();
  const int mid = bar->y + page.h / 2;
  // The History button stands 20 px left of the primary button, 44 px wide.
  const int primary = first_x_of(shot, mid, bar->x + page.w / 2, bar->x + page.w, teal_button);
  ASSERT_GT(primary, 0);
  // The main window, 1280 x 860 and centred, covers the middle of the screen with its page.
  const auto main_shown = [&] {
    return !(desktop_->screenshot().at(960, 400) == Rgb{255, 255, 255});
  };
  EXPECT_FALSE(main_shown());
  const int before = below_->presses();
  desktop_->click(primary - 20 - 22, mid);
  EXPECT_TRUE(eventually(main_shown, 20s)) << "the main window did not open";
  EXPECT_EQ(below_->presses(), before);
}

// A start without a microphone (the desktops have no sound server) puts a notice card above the
// bar; the overlay grows to hold it, so the card shows whole: its top border, then the page below.
TEST_P(OverlayOnDesktop, GrowsToShowACard) {
  const Image shot = desktop_->screenshot();
  const auto bar = find_bar(shot);
  ASSERT_TRUE(bar);
  const int mid = bar->y + bar->h / 2;
  const int primary = first_x_of(shot, mid, bar->x + bar->w / 2, bar->x + bar->w, teal_button);
  ASSERT_GT(primary, 0);
  desktop_->click(primary + 20, mid);
  const int x = bar->x + 30;  // the card stands at the stage's left edge, as the bar does
  // Going up from the bar: its shadow, then the card (dark, the bar's shadow over its lower edge),
  // then the white window below its top.
  const auto dark = [](Rgb c) { return c.r < 0x40 && c.g < 0x40 && c.b < 0x40; };
  const auto light = [](Rgb c) { return c.r > 0xf0 && c.g > 0xf0 && c.b > 0xf0; };
  int top = -1, bottom = -1;
  EXPECT_TRUE(eventually(
      [&] {
        const Image now = desktop_->screenshot();
        bottom = first_y_of(now, x, bar->y - 2, bar->y - 40, +dark);
        // Its text is never that light.
        top = bottom < 0 ? -1 : first_y_of(now, x, bottom, 0, +light) + 1;
        return top > 0 && bottom - top > 20 && dark(now.at(x, top));
      },
      30s))
      << "no whole card above the bar (bottom " << bottom << ", top " << top << ")";
  save(desktop_->screenshot(), "card");
  std::printf("[ %s ] a card %d px high shows whole above the bar\n", GetParam().name.c_str(),
              bottom - top);
}

TEST_P(OverlayOnDesktop, DragGripMovesIt) {
  const auto bar = find_bar(desktop_->screenshot());
  ASSERT_TRUE(bar);
  const Box page = bar_in_page();
  // Towards the middle of the screen from wherever it stands.
  const int dx = bar->x > 700 ? -300 : 300, dy = bar->y > 500 ? -400 : 300;
  const int gx = bar->x + 16, gy = bar->y + page.h / 2;  // the grip, at the bar's left end
  desktop_->drag(gx, gy, gx + dx, gy + dy);
  std::optional<Box> moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = find_bar(desktop_->screenshot());
        return moved && std::abs(moved->y - bar->y) > 200;
      },
      10s));
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x, bar->x + dx, 3);
  EXPECT_NEAR(moved->y, bar->y + dy, 3);
  // Its controls moved with it: a click where the bar was reaches the window below.
  const int before = below_->presses();
  desktop_->click(bar->x + 150, bar->y + page.h / 2);
  EXPECT_TRUE(below_->wait_press(before));
}

// A tap on the bar's empty middle (a drag region) is over before the page asks for the drag: no
// move may start then. A move left on the pointer would carry the bar to the next click's place
// and the window manager would take that click to end it.
TEST_P(OverlayOnDesktop, ATapOnTheBarMovesNothing) {
  const auto bar = find_bar(desktop_->screenshot());
  ASSERT_TRUE(bar);
  const Box page = bar_in_page();
  desktop_->tap(bar->x + page.w / 2, bar->y + page.h / 2);
  const int before = below_->presses();
  desktop_->click(300, 300);
  EXPECT_TRUE(below_->wait_press(before)) << "the click after the tap did not reach the window";
  const Image shot = desktop_->screenshot();
  save(shot, "after-tap");
  const auto after = find_bar(shot);
  const bool reached = below_->presses() > before;
  if (!after && !GetParam().kept_above) {
    // The click raised the window below over it.
    std::printf("[ %s ] after a tap on the bar the next click %s; the bar is covered\n",
                GetParam().name.c_str(), reached ? "reached the window below" : "was taken");
    return;
  }
  ASSERT_TRUE(after);
  EXPECT_EQ(after->x, bar->x);
  EXPECT_EQ(after->y, bar->y);
  std::printf("[ %s ] after a tap on the bar the next click %s; the bar at (%d, %d), %s (%d, %d)\n",
              GetParam().name.c_str(), reached ? "reached the window below" : "was taken", after->x,
              after->y, *after == *bar ? "where it stood" : "moved from", bar->x, bar->y);
}

// The same bar on X11 (the reference) and here, pixel by pixel over the bar and its shadow: at
// most 3 % of them further apart than 24 levels in a channel. On X11 itself the reference is the
// overlay's window kept whole, as it was before it was cut to what it draws: the bar stands in the
// same place there, with the same pixels.
TEST_P(OverlayOnDesktop, BarLooksAsOnX11) {
  const bool on_x11 = GetParam().path == "x11";
  Image here;
  const auto bar = find_settled_bar(*desktop_, here);
  ASSERT_TRUE(bar) << "the bar never settled";
  const Box page = bar_in_page();

  DesktopSession session;
  auto x11 = start_x11(session);
  PressRecorder white(*x11, "x11", "ffffff");
  ASSERT_TRUE(white.ready());
  LirraOnDesktop reference(*x11, session.root() / "lirra.log",
                           on_x11 ? std::vector<std::string>{"LIRRA_SHELL_WHOLE_OVERLAY=1"}
                                  : std::vector<std::string>{});
  Image there;
  const auto ref_bar = find_settled_bar(*x11, there);
  ASSERT_TRUE(ref_bar) << "the bar never settled on X11";
  save(here, "bar-here");
  save(there, "bar-x11");
  const int margin = 12;
  const Box a{bar->x - margin, bar->y - margin, page.w + 2 * margin, page.h + 2 * margin};
  const Box b{ref_bar->x - margin, ref_bar->y - margin, a.w, a.h};
  Box where;
  const int differing = pixels_differing(here, a, there, b, 24, &where);
  std::printf(
      "[ %s ] %d of %d pixels of the bar differ from X11 by more than 24, within %dx%d at "
      "(%d,%d) of its box\n",
      GetParam().name.c_str(), differing, a.w * a.h, where.w, where.h, where.x, where.y);
  if (on_x11) {
    EXPECT_EQ(bar->x, ref_bar->x);
    EXPECT_EQ(bar->y, ref_bar->y);
  }
  // Glyph edges may differ: GTK takes its font settings from X resources on X11 and from GSettings
  // on Wayland, and hinting there moves a glyph's edge (and the width of a text button) by a pixel.
  // Between two X11 windows nothing may.
  EXPECT_LE(differing, on_x11 ? a.w * a.h / 200 : a.w * a.h * 3 / 100) << [&] {
    // Where they lie, in 40 x 20 px cells: '.' for none, 1-9 for up to all of a cell.
    std::string map;
    for (int y = 0; y < a.h; y += 20, map += '\n')
      for (int x = 0; x < a.w; x += 40) {
        const Box cell{x, y, std::min(40, a.w - x), std::min(20, a.h - y)};
        const int n = pixels_differing(here, {a.x + x, a.y + y, cell.w, cell.h}, there,
                                       {b.x + x, b.y + y, cell.w, cell.h}, 24);
        map += n == 0 ? '.'
                      : static_cast<char>('0' + (n * 9 + cell.w * cell.h - 1) / (cell.w * cell.h));
      }
    return "where they differ:\n" + map;
  }();
}

}  // namespace
}  // namespace lirra::testing
