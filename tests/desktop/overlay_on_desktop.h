// The overlay tests, run on every desktop listed with INSTANTIATE_TEST_SUITE_P(…, OverlayOnDesktop,
// …) (one file per compositor: mutter_desktops.cpp, …): the program itself, with its own pages,
// on a real compositor, watched through screenshots and real input, beside press recorders.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/support/desktop.h"
#include "desktop/support/recorder.h"

namespace lirra::testing {

struct DesktopCase {
  std::string name;
  std::function<std::unique_ptr<Desktop>(DesktopSession&)> start;
  std::string path;        // the display path the program must choose there
  bool placed = true;      // the overlay stands where the placement rules put it
  bool kept_above = true;  // it stays above a window raised or clicked
  // A click on what it draws but does not take (its shadows) reaches a Wayland-native window
  // below; through Xwayland mutter loses it.
  bool shadow_passes_to_wayland = true;
  bool refuses_focus = true;  // showing it leaves the focus where it was
};

std::ostream& operator<<(std::ostream& out, const DesktopCase& c);

// The program on a desktop (LIRRA_SHELL_TRACE on, and extra_env), its output in a log file.
class LirraOnDesktop {
 public:
  LirraOnDesktop(const Desktop& desktop, const std::filesystem::path& log,
                 std::vector<std::string> extra_env = {});
  ~LirraOnDesktop();
  // The display path it said it chose (empty: none said within a few seconds).
  std::string display_path() const;
  std::vector<std::string> lines() const;
  // Its exit status once it has ended (a sanitizer's report ends it too).
  std::optional<int> ended();

 private:
  std::filesystem::path log_;
  Child app_;
};

class OverlayOnDesktop : public ::testing::TestWithParam<DesktopCase> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Where the bar's box (its border included) is on screen, found in a screenshot (none: no bar).
  static std::optional<Box> find_bar(const Image& shot);
  // The same once it has settled (none: it never did): shot twice a moment apart, it stands and
  // looks the same, and its Start button is no longer dimmed as while the program learns whether
  // the user is signed in. A slow machine's first frames can catch it still painting.
  static std::optional<Box> find_settled_bar(Desktop& desktop, Image& shot);
  // Where the page lays the bar out, from its size on screen.
  Box bar_in_page() const;
  // Where the placement rules put the page's top-left corner: centred at the bottom of the
  // 1920 x 1080 work area, 24 px above its edge.
  static constexpr int kPageX = (1920 - 760) / 2, kPageY = 1080 - 400 - 24;
  void save(const Image& shot, const std::string& name);

  std::unique_ptr<DesktopSession> session_;
  std::unique_ptr<Desktop> desktop_;
  // Under the overlay: a Wayland-native window where the desktop has them, else an X11 one.
  std::unique_ptr<PressRecorder> below_;

  std::unique_ptr<LirraOnDesktop> app_;
  Box bar_;               // on screen, as first shown
  int focus_losses_ = 0;  // of the window below, before the program started
};

}  // namespace lirra::testing
