// KDE Plasma's compositor, KWin, as desktops of the overlay tests, on the session bus of their
// DesktopSession:
//   Wayland  `kwin_wayland --virtual` (one 1920 x 1080 output) with the Xwayland it starts; real
//            input through KWin's fake input (lirra_desktop_input), screenshots through its
//            ScreenShot2 interface on the bus (it offers no screencopy for grim);
//   X11      kwin_x11 managing and compositing an Xvfb; xdotool and import there.
// On both, KWin scripts loaded over the bus tell what KWin knows: the work area, its windows in
// stacking order, the active one. They throw DesktopUnavailable when KWin is not installed or
// cannot be started here.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/support/desktop.h"

typedef struct _GDBusConnection GDBusConnection;

namespace lirra::testing {

// A window as KWin's scripts see it.
struct KwinWindow {
  std::string caption;
  Box frame;
  bool active = false;
  bool keep_above = false;
  bool full_screen = false;
};

class KwinDesktop : public Desktop {
 public:
  ~KwinDesktop() override;

  // Runs a script (the body of a function, which hands its results to `out(text)`) in KWin and
  // answers what it handed, once it has run; none when it failed.
  std::optional<std::vector<std::string>> script(const std::string& body);
  // The area windows are placed in (the screen less what panels keep).
  std::optional<Box> work_area();
  // The windows KWin shows, lowest first (layer surfaces among them, untitled).
  std::vector<KwinWindow> windows();

 protected:
  explicit KwinDesktop(DesktopSession& session);
  // Starts KWin (a shell command line; its output goes to the log) in env.
  void start(const std::string& command, const std::vector<std::string>& env);
  bool ended();
  void stop();  // before what KWin runs on goes
  std::string log() const;
  GDBusConnection* bus() const { return bus_; }

  DesktopSession& session_;

 private:
  std::filesystem::path log_;
  std::unique_ptr<Child> kwin_;
  GDBusConnection* bus_ = nullptr;
  int scripts_ = 0;
};

std::unique_ptr<KwinDesktop> start_kwin_wayland(DesktopSession& session);
std::unique_ptr<KwinDesktop> start_kwin_x11(DesktopSession& session);

}  // namespace lirra::testing
