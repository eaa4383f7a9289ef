#include "desktop/overlay_on_desktop.h"

#include <cstdio>
#include <cstdlib>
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

LirraOnDesktop::LirraOnDesktop(const Desktop& desktop)
    : app_(
          // No network but loopback: the program's update check stays on the machine.
          // LIRRA_DESKTOP_APP runs another build (an older one, to see what these tests catch).
          {"unshare", "--net", "--",
           std::getenv("LIRRA_DESKTOP_APP") ? std::getenv("LIRRA_DESKTOP_APP") : LIRRA_APP},
          [&] {
            auto env = desktop.client_env();
            env.push_back("LIRRA_SHELL_TRACE=1");
            return env;
          }(),
          true) {}

LirraOnDesktop::~LirraOnDesktop() = default;

void LirraOnDesktop::drain() {
  while (app_.read_line(0ms)) {
  }
}

std::string LirraOnDesktop::display_path() {
  const std::string prefix = "lirra: display path ";
  for (const auto& l : app_.seen())
    if (l.starts_with(prefix))
      return l.substr(prefix.size(), l.find(':', prefix.size()) - prefix.size());
  auto l = app_.wait_for_prefix(prefix);
  return l ? l->substr(prefix.size(), l->find(':', prefix.size()) - prefix.size()) : "";
}

std::vector<Box> LirraOnDesktop::hit_rects() {
  const std::string prefix = "lirra-shell: overlay input ";
  const auto parse = [&](const std::string& l) {
    std::vector<Box> out;
    std::istringstream in(l.substr(prefix.size()));
    std::string part;
    while (in >> part) {
      Box b;
      char c;
      std::istringstream(part) >> b.x >> c >> b.y >> c >> b.w >> c >> b.h;
      out.push_back(b);
    }
    return out;
  };
  for (const auto& l : app_.seen())
    if (l.starts_with(prefix) && !parse(l).empty()) return parse(l);
  auto l = app_.wait_for(
      [&](const std::string& line) { return line.starts_with(prefix) && !parse(line).empty(); });
  return l ? parse(*l) : std::vector<Box>{};
}

bool LirraOnDesktop::mapped(const std::string& label) {
  drain();
  for (const auto& l : app_.seen())
    if (l == "lirra-shell: " + label + " mapped") return true;
  return false;
}

bool LirraOnDesktop::wait_mapped(const std::string& label, std::chrono::milliseconds limit) {
  if (mapped(label)) return true;
  return app_
      .wait_for([&](const std::string& l) { return l == "lirra-shell: " + label + " mapped"; },
                limit)
      .has_value();
}

void OverlayOnDesktop::SetUp() {
  {
    Child probe({"unshare", "--net", "true"});
    if (probe.wait_exit(kHangLimit) != 0) GTEST_SKIP() << "no network namespace for the program";
  }
  session_ = std::make_unique<DesktopSession>();
  desktop_ = GetParam().start(*session_);
  // Whatever lies under the overlay is white and covers the screen.
  below_ = std::make_unique<PressRecorder>(*desktop_, desktop_->has_wayland() ? "wayland" : "x11",
                                           "ffffff");
  ASSERT_TRUE(below_->ready());
  ASSERT_TRUE(eventually([&] { return below_->has_focus(); }, 10s)) << "the window below has focus";
  focus_losses_ = below_->focus_losses();
  app_ = std::make_unique<LirraOnDesktop>(*desktop_);
  rects_ = app_->hit_rects();
  ASSERT_FALSE(rects_.empty());
  ASSERT_TRUE(app_->wait_mapped("overlay"));
  // Drawn once it has its list: the bar shows in a screenshot.
  ASSERT_TRUE(eventually([&] { return find_bar(desktop_->screenshot()).has_value(); }, 30s));
}

void OverlayOnDesktop::TearDown() {
  if (HasFailure() && app_)
    for (const auto& l : app_->seen())
      if (l.starts_with("lirra")) std::fprintf(stderr, "app: %s\n", l.c_str());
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
    // Its left border, a few rows down where the corner's curve has ended.
    const int left = first_x_of(shot, y + 20, 0, shot.width() - 1, bar_border);
    return Box{left, y - 1, 0, 0};
  }
  return std::nullopt;
}

Box OverlayOnDesktop::bar_in_page() {
  const Box& r = rects_.back();
  return {r.x + 4, r.y + 4, r.w - 8, r.h - 8};
}

void OverlayOnDesktop::save(const Image& shot, const std::string& name) {
  const std::filesystem::path dir = LIRRA_ARTIFACTS_DIR;
  std::filesystem::create_directories(dir);
  shot.save(dir / ("desktop-" + GetParam().name + "-" + name + ".png"));
}

}  // namespace lirra::testing
