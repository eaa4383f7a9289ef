// An X11 desktop: Xvfb with mutter as its window manager and compositor (`mutter --x11`), as a
// GNOME on X11 session has it.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop/support/desktop.h"

namespace lirra::testing {
namespace {

class X11 final : public Desktop {
 public:
  explicit X11(DesktopSession& session) : session_(session) {
    log_ = session.root() / "mutter-x11.log";
    std::vector<std::string> env = session.env();
    env.push_back("DISPLAY=" + x_.display());
    // Now and then mutter starts without ever managing the screen: it is started again.
    const auto managing = [&] { return x_managed(x_.display()); };
    for (int attempt = 0; attempt < 3; ++attempt) {
      wm_ = std::make_unique<Child>(
          std::vector<std::string>{"sh", "-c",
                                   "exec mutter --x11 --replace >>'" + log_.string() + "' 2>&1"},
          env);
      if (eventually(managing, std::chrono::seconds(30))) return;
      wm_.reset();
    }
    std::ifstream in(log_);
    std::stringstream log;
    log << in.rdbuf();
    throw std::runtime_error("mutter did not manage the X display: " + log.str());
  }

  std::vector<std::string> client_env() const override {
    std::vector<std::string> env = session_.env();
    env.push_back("DISPLAY=" + x_.display());
    env.push_back("XDG_SESSION_TYPE=x11");
    return env;
  }
  bool has_x() const override { return true; }
  bool has_wayland() const override { return false; }
  void click(int x, int y) override { x_click(x_.display(), x, y); }
  void tap(int x, int y) override { x_tap(x_.display(), x, y); }
  void drag(int x0, int y0, int x1, int y1) override { x_drag(x_.display(), x0, y0, x1, y1); }
  Image screenshot() override { return x_screenshot(x_.display(), session_.root()); }

 private:
  DesktopSession& session_;
  Xvfb x_;
  std::filesystem::path log_;
  std::unique_ptr<Child> wm_;
};

}  // namespace

std::unique_ptr<Desktop> start_x11(DesktopSession& session) {
  return std::make_unique<X11>(session);
}

}  // namespace lirra::testing
