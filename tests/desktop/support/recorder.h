// The press recorder (press_recorder.cpp) on a desktop, as a Wayland-native or an X11 client.
#pragma once

#include <string>

#include "desktop/support/desktop.h"

namespace lirra::testing {

class PressRecorder {
 public:
  // backend: "wayland" or "x11"; colour: RRGGBB. Maximized: it covers the whole screen. Waits
  // until it is on screen.
  PressRecorder(const Desktop& desktop, const std::string& backend, const std::string& colour)
      : child_({LIRRA_PRESS_RECORDER, "recorder-" + backend, "1920", "1080", colour, "max"},
               env(desktop, backend)) {
    ready_ = child_.wait_for_prefix("ready").has_value();
  }
  bool ready() const { return ready_; }
  // Presses seen so far: everything it has said is read first.
  int presses() { return count("press "); }
  int focus_losses() { return count("focus out"); }
  bool has_focus() {
    drain();
    for (auto it = child_.seen().rbegin(); it != child_.seen().rend(); ++it)
      if (it->starts_with("focus ")) return *it == "focus in";
    return false;
  }
  // Waits (bounded) for one more press than `before`; false when none came.
  bool wait_press(int before, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return eventually([&] { return presses() > before; }, limit);
  }
  void raise() {
    child_.send("raise");
    child_.wait_for_prefix("raised");
  }

 private:
  static std::vector<std::string> env(const Desktop& desktop, const std::string& backend) {
    auto e = desktop.client_env();
    e.push_back("GDK_BACKEND=" + backend);
    return e;
  }
  void drain() {
    while (child_.read_line(std::chrono::milliseconds(0))) {
    }
  }
  int count(const std::string& prefix) {
    drain();
    int n = 0;
    for (const auto& l : child_.seen()) n += l.starts_with(prefix);
    return n;
  }

  Child child_;
  bool ready_ = false;
};

}  // namespace lirra::testing
