// sway, headless, as a desktop of the overlay tests. sway 1.7 refuses root: it runs as the
// unprivileged user lirra-desktop (scripts/setup creates it) with a runtime folder of that user's,
// the pixman renderer and one 1920 x 1080 output, Xwayland started at once and open to this
// process's user. Headless sway has no input devices: a virtual pointer and keyboard on its seat
// (desktop_input.cpp) click like a mouse and give the focused window the keyboard focus. grim
// takes the screenshots.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/support/desktop.h"
#include "desktop/support/virtual_input.h"

namespace lirra::testing {

// A window as sway's tree shows it.
struct SwayView {
  std::string name;  // its title
  Box rect;
  bool focused = false;
  bool floating = false;
};

class SwayDesktop final : public Desktop {
 public:
  explicit SwayDesktop(DesktopSession& session);  // throws std::runtime_error when sway fails
  ~SwayDesktop() override;

  std::vector<std::string> client_env() const override;
  bool has_x() const override { return true; }
  bool has_wayland() const override { return true; }
  void click(int x, int y) override { input_->click(x, y); }
  void tap(int x, int y) override { input_->tap(x, y); }
  void drag(int from_x, int from_y, int to_x, int to_y) override {
    input_->drag(from_x, from_y, to_x, to_y);
  }
  Image screenshot() override;

  // swaymsg's output, or none when it failed; the windows of sway's tree.
  std::optional<std::string> msg(const std::vector<std::string>& args) const;
  std::vector<SwayView> views() const;

 private:
  DesktopSession& session_;
  std::filesystem::path dir_;  // sway's own: its runtime folder, configuration and log
  std::string swaysock_;
  std::string wayland_;
  std::string x_display_;
  std::unique_ptr<Child> sway_;
  std::unique_ptr<VirtualInput> input_;
};

}  // namespace lirra::testing
