// GNOME's compositor, mutter, nested on an Xvfb of its own (`mutter --nested --wayland`), with the
// Xwayland it starts or without any. Input through xdotool on the outer Xvfb reaches mutter as a
// real seat; `import` there captures what mutter composited.
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop/support/desktop.h"

namespace lirra::testing {
namespace {

// The file's whole text, used for error messages and to scan mutter's log.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Mutter final : public Desktop {
 public:
  // count and the pid keep socket names distinct: the second Mutter in process 4242 gets
  // "lirra-4242-2".
  Mutter(DesktopSession& session, bool with_xwayland) : session_(session), x_(with_xwayland) {
    static int count = 0;
    wayland_ = "lirra-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    log_ = session.root() / (wayland_ + ".log");
    std::vector<std::string> env = session.env();
    // outer_ is already built here, so mutter --nested opens its window on that Xvfb.
    env.push_back("DISPLAY=" + outer_.display());
    env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=1920x1080");
    // exec replaces the shell, so the Child's process is mutter itself.
    std::string command = "exec mutter --nested --wayland --wayland-display " + wayland_;
    if (!x_) command += " --no-x11";
    command += " >'" + log_.string() + "' 2>&1";
    mutter_ = std::make_unique<Child>(std::vector<std::string>{"sh", "-c", command}, env);
    const auto socket = session.runtime_dir() / wayland_;
    // The wait ends when the socket appears or mutter exits. The second exists check tells these
    // apart, and a timeout or exit throws with the log.
    if (!eventually([&] {
          return std::filesystem::exists(socket) ||
                 mutter_->wait_exit(std::chrono::milliseconds(0));
        }) ||
        !std::filesystem::exists(socket))
      throw std::runtime_error("mutter did not start: " + read_file(log_));
    if (x_) {
      // "Using public X11 display :N, (using :M for managed services)"
      const std::string marker = "Using public X11 display ";
      std::string log;
      // The log is re-read on each try until the marker shows up.
      if (!eventually([&] { return (log = read_file(log_)).find(marker) != std::string::npos; }))
        throw std::runtime_error("mutter started no Xwayland: " + log);
      const auto at = log.find(marker) + marker.size();
      // For the line "Using public X11 display :1, (using :2 …", the text runs from after the
      // marker to the first comma, space or newline, giving ":1".
      x_display_ = log.substr(at, log.find_first_of(", \n", at) - at);
      // If several files match, which one is kept depends on directory order; if none match,
      // xauthority_ stays empty.
      for (const auto& entry : std::filesystem::directory_iterator(session.runtime_dir()))
        if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
          xauthority_ = entry.path().string();
      // Xwayland answers X clients a moment after mutter names it.
      if (!eventually([&] {
            Child probe({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                        {"DISPLAY=" + x_display_, "XAUTHORITY=" + xauthority_});
            // An exit status of 0 within kHangLimit counts as Xwayland answering.
            return probe.wait_exit(kHangLimit) == 0;
          }))
        throw std::runtime_error("Xwayland did not answer");
    }
  }

  std::vector<std::string> client_env() const override {
    std::vector<std::string> env = session_.env();
    env.push_back("WAYLAND_DISPLAY=" + wayland_);
    env.push_back("XDG_SESSION_TYPE=wayland");
    env.push_back("XDG_CURRENT_DESKTOP=GNOME");
    // DISPLAY and XAUTHORITY are set only when mutter runs an Xwayland.
    if (x_) {
      env.push_back("DISPLAY=" + x_display_);
      env.push_back("XAUTHORITY=" + xauthority_);
    }
    return env;
  }
  bool has_x() const override { return x_; }
  bool has_wayland() const override { return true; }
  void click(int x, int y) override { x_click(outer_.display(), x, y); }
  void tap(int x, int y) override { x_tap(outer_.display(), x, y); }
  void drag(int x0, int y0, int x1, int y1) override { x_drag(outer_.display(), x0, y0, x1, y1); }
  Image screenshot() override { return x_screenshot(outer_.display(), session_.root()); }

 private:
  DesktopSession& session_;
  bool x_;
  // Declared before mutter_, so it is built before mutter starts and destroyed after mutter's
  // Child.
  Xvfb outer_;
  std::string wayland_, x_display_, xauthority_;
  std::filesystem::path log_;
  std::unique_ptr<Child> mutter_;
};

}  // namespace

// Throws std::runtime_error when mutter or its Xwayland does not come up.
std::unique_ptr<Desktop> start_mutter(DesktopSession& session, bool with_xwayland) {
  return std::make_unique<Mutter>(session, with_xwayland);
}

}  // namespace lirra::testing
