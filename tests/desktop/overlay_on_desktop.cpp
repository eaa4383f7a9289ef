#include "desktop/overlay_on_desktop.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace lirra::testing {
namespace {

using namespace std::chrono_literals;

bool bar_fill(Rgb c) {
  return c == Rgb{0x16, 0x1a, 0x1d};
}
bool bar_border(Rgb c) {
  return c == Rgb{0x2b, 0x32, 0x36};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DesktopCase& c) {
  return out << c.name;
}

LirraOnDesktop::LirraOnDesktop(const Desktop& desktop, const std::filesystem::path& log,
                               std::vector<std::string> extra_env)
    : log_(log),
      // Its output goes to a file that nobody need drain. No network but loopback: the program's
      // update check stays on the machine. LIRRA_DESKTOP_APP runs another build (an older one, to
      // see what these tests catch).
      app_({"sh", "-c", "exec unshare --net -- \"$0\" >\"$1\" 2>&1",
            std::getenv("LIRRA_DESKTOP_APP") ? std::getenv("LIRRA_DESKTOP_APP") : LIRRA_APP,
            log.string()},
           [&] {
             auto env = desktop.client_env();
             env.push_back("LIRRA_SHELL_TRACE=1");
             env.insert(env.end(), extra_env.begin(), extra_env.end());
             return env;
           }()) {}

LirraOnDesktop::~LirraOnDesktop() = default;

std::vector<std::string> LirraOnDesktop::lines() const {
  std::ifstream in(log_);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::optional<int> LirraOnDesktop::ended() {
  return app_.wait_exit(0ms);
}

std::string LirraOnDesktop::display_path() const {
  const std::string prefix = "lirra: display path ";
  std::string path;
  eventually(
      [&] {
        for (const auto& l : lines())
          if (l.starts_with(prefix))
            path = l.substr(prefix.size(), l.find(':', prefix.size()) - prefix.size());
        return !path.empty();
      },
      10s);
  return path;
}

void OverlayOnDesktop::SetUp() {
  {
    Child probe({"unshare", "--net", "true"});
    if (probe.wait_exit(kHangLimit) != 0) GTEST_SKIP() << "no network namespace for the program";
  }
  session_ = std::make_unique<DesktopSession>();
  try {
    desktop_ = GetParam().start(*session_);
  } catch (const DesktopUnavailable& e) {
    GTEST_SKIP() << e.what();
  }
  // Whatever lies under the overlay is white and covers the screen.
  below_ = std::make_unique<PressRecorder>(*desktop_, desktop_->has_wayland() ? "wayland" : "x11",
                                           "ffffff");
  ASSERT_TRUE(below_->ready());
  ASSERT_TRUE(eventually([&] { return below_->has_focus(); }, 10s)) << "the window below has focus";
  focus_losses_ = below_->focus_losses();
  app_ = std::make_unique<LirraOnDesktop>(*desktop_, session_->root() / "lirra.log");
  // Everything below is seen from outside, in screenshots and through the recorders, so that an
  // older build can be checked the same way (LIRRA_DESKTOP_APP).
  ASSERT_TRUE(eventually(
      [&] {
        auto bar = find_bar(desktop_->screenshot());
        if (bar) bar_ = *bar;
        return bar.has_value();
      },
      60s))
      << "no bar on screen";
}

void OverlayOnDesktop::TearDown() {
  // A program that is gone passes every click to the windows below: say so, with all it printed
  // (a sanitizer's report among it), rather than leave the checks' failures to explain it.
  const std::optional<int> ended = app_ ? app_->ended() : std::nullopt;
  EXPECT_FALSE(ended) << "the program ended during the test (status " << ended.value_or(0) << ")";
  if (HasFailure() && app_)
    for (const auto& l : app_->lines())
      if (ended || l.starts_with("lirra")) std::fprintf(stderr, "app: %s\n", l.c_str());
  app_.reset();
  below_.reset();
  desktop_.reset();
  session_.reset();
}

std::optional<Box> OverlayOnDesktop::find_bar(const Image& shot) {
  // The first row holding the bar's fill below its straight top border.
  for (int y = 1; y < shot.height(); ++y) {
    const int x = first_x_of(shot, y, 0, shot.width() - 1, bar_fill);
    if (x < 0) continue;
    if (!bar_border(shot.at(x, y - 1)) && !bar_border(shot.at(x + 20, y - 1))) continue;
    // Its left border, a few rows down where the corner's curve has ended, then how far its top
    // border and its left border reach.
    const int left = first_x_of(shot, y + 20, 0, shot.width() - 1, bar_border);
    const int right = first_x_of(shot, y + 20, x + 20, shot.width() - 1, bar_border);
    const int bottom = first_y_of(shot, x + 30, y + 1, shot.height() - 1, bar_border);
    if (left < 0 || right < 0 || bottom < 0) return std::nullopt;
    return Box{left, y - 1, right - left + 1, bottom - y + 2};
  }
  return std::nullopt;
}

std::optional<Box> OverlayOnDesktop::find_settled_bar(Desktop& desktop, Image& shot) {
  const auto full_teal = [](Rgb c) { return c == Rgb{0x5f, 0xd0, 0xbc}; };
  Image before;
  std::optional<Box> bar, was;
  const bool settled = eventually([&] {
    std::this_thread::sleep_for(200ms);
    before = std::move(shot);
    was = bar;
    shot = desktop.screenshot();
    bar = find_bar(shot);
    return bar && was == bar && pixels_differing(before, *bar, shot, *bar, 0) == 0 &&
           first_x_of(shot, bar->y + bar->h / 2, bar->x, bar->x + bar->w - 1, full_teal) >= 0;
  });
  return settled ? bar : std::nullopt;
}

Box OverlayOnDesktop::bar_in_page() const {
  // The stage keeps 20 px left and below its content, and the bar is its lowest part.
  return {20, 400 - 20 - bar_.h, bar_.w, bar_.h};
}

void OverlayOnDesktop::save(const Image& shot, const std::string& name) {
  const std::filesystem::path dir = LIRRA_ARTIFACTS_DIR;
  std::filesystem::create_directories(dir);
  shot.save(dir / ("desktop-" + GetParam().name + "-" + name + ".png"));
}

}  // namespace lirra::testing
