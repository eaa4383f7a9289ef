// The overlay on a desktop with the layer-shell protocol: the real program started as a user
// starts it on a headless sway (WAYLAND_DISPLAY and DISPLAY both set), over a Wayland-native
// window and an X11 one that record their presses, driven with a virtual mouse and watched
// through sway's tree and screenshots of its output.
//
// The windows under the overlay are black, so that on screen the bar is the only thing of the
// panel's colour, and its shadow (black) vanishes as it does over black on an X server without a
// compositor, where the reference screenshot is taken.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "desktop/sway.h"
#include "lib/overlay_placement.h"
#include "shell/support/child.h"
#include "support/hang_limit.h"
#include "support/temp_data_home.h"

namespace lirra::testing {
namespace {

using namespace std::chrono_literals;

// The bar's background (--panel).
constexpr std::uint8_t kPanel[3] = {0x16, 0x1a, 0x1d};
// An icon button's background (--raised): the idle bar's only one is "History and settings".
constexpr std::uint8_t kRaised[3] = {0x1d, 0x23, 0x27};

bool near(const std::uint8_t* p, const std::uint8_t (&c)[3], int tolerance = 2) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(p[i]) - int(c[i])) > tolerance) return false;
  return true;
}

// The box of every pixel of the panel's colour: the bar on screen (where its rounded corners meet
// the 1 px border, their anti-aliasing reaches the box's edges).
std::optional<Rect> find_bar(const Image& image) {
  int x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (near(image.at(x, y), kPanel)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  if (x1 < 0 || x1 - x0 < 100) return std::nullopt;
  return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The rectangles of a line "lirra-shell: overlay input x,y,w,h ...".
std::vector<Rect> input_rects(const std::string& line) {
  std::vector<Rect> out;
  std::istringstream in(line.substr(line.find(" input") + 6));
  std::string item;
  while (in >> item) {
    Rect r;
    if (std::sscanf(item.c_str(), "%d,%d,%d,%d", &r.x, &r.y, &r.width, &r.height) == 4)
      out.push_back(r);
  }
  return out;
}

// A window that fills its place with one colour and reports each press in it ("press X Y").
// GTK 3 on headless sway hands each press over twice: a report equal to the last one is that one.
class Recorder {
 public:
  Recorder(const std::string& title, std::vector<std::string> env, const std::string& backend)
      : title_(title) {
    env.push_back("GDK_BACKEND=" + backend);
    child_ = std::make_unique<Child>(
        std::vector<std::string>{LIRRA_PRESS_RECORDER, title, "800", "600", "000000"}, env);
  }
  // Once it is on screen, sway's tree holding it.
  bool shown(const Sway& sway) {
    return child_->wait_for_prefix("ready") && eventually([&] { return sway.view(title_); });
  }
  void send(const std::string& line) { child_->send(line); }
  Child& child() { return *child_; }

  // The next press it reports, in its window's pixels.
  std::optional<std::pair<int, int>> next_press() {
    auto line = child_->wait_for(
        [&](const std::string& l) { return l.starts_with("press ") && l != last_; });
    if (!line) return std::nullopt;
    last_ = *line;
    int x = 0, y = 0;
    if (std::sscanf(line->c_str(), "press %d %d", &x, &y) != 2) return std::nullopt;
    return std::pair{x, y};
  }

 private:
  std::string title_;
  std::unique_ptr<Child> child_;
  std::string last_;
};

// The program on a desktop: started with the desktop's environment, its own data folder and the
// shell's trace, which tells where the overlay takes input.
class Program {
 public:
  Program(std::vector<std::string> env, const std::filesystem::path& home) {
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("GSETTINGS_BACKEND=memory");
    env.push_back("LIRRA_SHELL_TRACE=1");
    child_ = std::make_unique<Child>(std::vector<std::string>{LIRRA_APP}, env, true);
  }
  ~Program() {
    if (::testing::Test::HasFailure())
      for (const auto& l : child_->seen())
        if (!l.starts_with("CONSOLE")) std::fprintf(stderr, "lirra: %s\n", l.c_str());
  }
  Child& child() { return *child_; }

  // The first report of the bar's hit rectangle (the page's pixels, grown by 4 px on each side).
  std::optional<Rect> bar_input() {
    auto line = child_->wait_for([](const std::string& l) {
      return l.starts_with("lirra-shell: overlay input") && !input_rects(l).empty();
    });
    if (!line) return std::nullopt;
    return input_rects(*line).front();
  }
  std::optional<std::string> line(const std::string& prefix) {
    for (const auto& l : child_->seen())
      if (l.starts_with(prefix)) return l;
    return child_->wait_for_prefix(prefix);
  }

 private:
  std::unique_ptr<Child> child_;
};

class OverlayOnSway : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    try {
      sway_ = std::make_unique<Sway>();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    below_ = std::make_unique<Recorder>("below", sway_->client_env(), below_backend());
    ASSERT_TRUE(below_->shown(*sway_));
    ASSERT_TRUE(eventually([&] {
      auto v = sway_->view("below");
      return v && v->focused && v->rect == Rect{0, 0, Sway::kWidth, Sway::kHeight};
    })) << "the window below did not fill the output";
    app_ = std::make_unique<Program>(sway_->client_env(), root_);
    auto input = app_->bar_input();
    ASSERT_TRUE(input) << "the page never reported its bar";
    bar_in_page_ = {input->x + 4, input->y + 4, input->width - 8, input->height - 8};
    ASSERT_TRUE(eventually([&] { return (bar_ = bar_on_screen()).has_value(); }))
        << "the bar never showed";
  }
  void TearDown() override {
    app_.reset();
    below_.reset();
    sway_.reset();
    TempDataHome::TearDown();
  }
  virtual std::string below_backend() { return "wayland"; }

  std::optional<Rect> bar_on_screen() {
    auto shot = sway_->screenshot();
    return shot ? find_bar(*shot) : std::nullopt;
  }
  // The overlay's top-left corner on screen, from where its bar shows.
  std::pair<int, int> origin() const {
    return {bar_->x - bar_in_page_.x, bar_->y - bar_in_page_.y};
  }
  int bar_middle() const { return bar_->y + bar_->height / 2; }

  std::unique_ptr<Sway> sway_;
  std::unique_ptr<Recorder> below_;
  std::unique_ptr<Program> app_;
  Rect bar_in_page_;
  std::optional<Rect> bar_;
};

TEST_F(OverlayOnSway, SaysWhichWayItTookAndStandsWhereThePlacementPutsIt) {
  EXPECT_TRUE(
      app_->line("lirra: display path layer_shell: a Wayland session with the layer-shell"));
  const Monitor screen{
      {0, 0}, {Sway::kWidth, Sway::kHeight}, {0, 0}, {Sway::kWidth, Sway::kHeight}, 1.0};
  const PhysicalPosition placed = overlay_position(screen, {760, 400});
  EXPECT_EQ(origin(), std::pair(placed.x, placed.y));
  std::printf("overlay at (%d, %d), bar at (%d, %d) %dx%d\n", origin().first, origin().second,
              bar_->x, bar_->y, bar_->width, bar_->height);
}

TEST_F(OverlayOnSway, TakesNoFocusWhenShown) {
  auto below = sway_->view("below");
  ASSERT_TRUE(below);
  EXPECT_TRUE(below->focused);
  // The overlay is no window of the tree, and the main window stays hidden.
  EXPECT_EQ(sway_->views().size(), 1u);
}

TEST_F(OverlayOnSway, StaysAboveAWaylandWindowRaisedOrClicked) {
  Recorder front("front", sway_->client_env(), "wayland");
  ASSERT_TRUE(front.shown(*sway_));
  // A floating window over the whole bar, raised, then clicked beside the overlay.
  ASSERT_TRUE(sway_->msg({"[title=front]", "floating", "enable,", "resize", "set", "1000", "600,",
                          "move", "position", "400", "500"}));
  ASSERT_TRUE(eventually([&] {
    auto v = sway_->view("front");
    return v && v->floating && v->rect == Rect{400, 500, 1000, 600};
  }));
  front.send("raise");
  ASSERT_TRUE(front.child().wait_for_prefix("raised"));
  sway_->click(450, 550);
  EXPECT_EQ(front.next_press(), std::pair(50, 50));
  auto v = sway_->view("front");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->focused);
  EXPECT_EQ(bar_on_screen(), bar_);
}

TEST_F(OverlayOnSway, HistoryButtonOpensTheMainWindow) {
  auto shot = sway_->screenshot();
  ASSERT_TRUE(shot);
  int first = -1, last = -1;
  for (int x = bar_->x; x < bar_->x + bar_->width; ++x)
    if (near(shot->at(x, bar_middle()), kRaised)) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0) << "no History button on the bar";
  sway_->click((first + last) / 2, bar_middle());
  EXPECT_TRUE(eventually([&] {
    auto main = sway_->view("Lirra");
    return main && main->visible;
  })) << "the main window did not open";
  // The press was the overlay's: the window below got none (it now shares the screen).
  auto below = sway_->view("below");
  ASSERT_TRUE(below);
  sway_->click(below->rect.x + 100, below->rect.y + 100);
  EXPECT_EQ(below_->next_press(), std::pair(100, 100));
}

// Clicks where the overlay draws nothing reach the window below, on the bar they do not.
class ClicksOnSway : public OverlayOnSway, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string below_backend() override { return GetParam(); }
};

TEST_P(ClicksOnSway, PassWhereNothingIsDrawnAndStopOnTheBar) {
  const auto [ox, oy] = origin();
  struct Case {
    const char* where;
    int x, y;
  };
  const Case passing[] = {
      {"above the bar, inside the overlay's area", ox + 100, oy + 100},
      {"beside the bar, in the stage's padding", ox + 6, bar_middle()},
      {"below the bar", bar_->x + bar_->width / 2, oy + 396},
  };
  for (const Case& c : passing) {
    sway_->click(c.x, c.y);
    EXPECT_EQ(below_->next_press(), std::pair(c.x, c.y)) << c.where;
  }
  // The bar's title takes the click: the next press below is the one after it.
  sway_->click(bar_->x + 150, bar_middle());
  sway_->click(50, 50);
  EXPECT_EQ(below_->next_press(), std::pair(50, 50));
}

INSTANTIATE_TEST_SUITE_P(Below, ClicksOnSway, ::testing::Values("wayland", "x11"),
                         [](const auto& p) { return p.param; });

TEST_F(OverlayOnSway, DragGripMovesIt) {
  const Rect before = *bar_;
  // The grip sits first in the bar, after its 10 px padding.
  const int grip_x = bar_->x + 1 + 10 + 6;
  sway_->pointer_to(grip_x, bar_middle());
  sway_->press();
  // The page asks for the drag on its own time: the pointer moves once the drag has begun.
  ASSERT_TRUE(app_->line("lirra-shell: overlay drag"));
  sway_->pointer_to(grip_x - 120, bar_middle() - 150);
  sway_->pointer_to(grip_x - 300, bar_middle() - 400);
  sway_->release();
  const Rect moved{before.x - 300, before.y - 400, before.width, before.height};
  EXPECT_TRUE(eventually([&] { return bar_on_screen() == moved; }))
      << "the bar is at " << bar_on_screen().value_or(Rect{}).x << ","
      << bar_on_screen().value_or(Rect{}).y;
  // Its input went with it: the old place passes clicks, the new one takes them.
  sway_->click(before.x + 150, before.y + before.height / 2);
  EXPECT_EQ(below_->next_press(), std::pair(before.x + 150, before.y + before.height / 2));
  sway_->click(moved.x + 150, moved.y + moved.height / 2);
  sway_->click(50, 50);
  EXPECT_EQ(below_->next_press(), std::pair(50, 50));
}

}  // namespace
}  // namespace lirra::testing
