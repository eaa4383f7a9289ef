// Real input and screenshots through an X display: xdotool moves the pointer and presses there,
// ImageMagick's import captures the root window (the composited screen), xprop reads the root.
#include <unistd.h>

#include <stdexcept>

#include "desktop/support/desktop.h"

namespace lirra::testing {
namespace {

void run(const std::string& display, std::vector<std::string> argv) {
  Child tool(argv, {"DISPLAY=" + display});
  if (tool.wait_exit(kHangLimit) != 0) throw std::runtime_error(argv[0] + " failed");
}

void pointer_to(const std::string& display, int x, int y) {
  run(display, {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
  // The compositor sees the pointer arrive before the press.
  usleep(100000);
}

}  // namespace

void x_click(const std::string& display, int x, int y) {
  pointer_to(display, x, y);
  run(display, {"xdotool", "click", "1"});
}

void x_tap(const std::string& display, int x, int y) {
  pointer_to(display, x, y);
  // In one command: `click` holds the button 12 ms.
  run(display, {"xdotool", "mousedown", "1", "mouseup", "1"});
}

void x_drag(const std::string& display, int from_x, int from_y, int to_x, int to_y) {
  run(display, {"xdotool", "mousemove", "--sync", std::to_string(from_x), std::to_string(from_y)});
  usleep(100000);
  run(display, {"xdotool", "mousedown", "1"});
  usleep(200000);
  // In steps, as a hand moves: the window manager follows motion, not jumps.
  for (int i = 1; i <= 10; ++i) {
    run(display, {"xdotool", "mousemove", std::to_string(from_x + (to_x - from_x) * i / 10),
                  std::to_string(from_y + (to_y - from_y) * i / 10)});
    usleep(30000);
  }
  usleep(100000);
  run(display, {"xdotool", "mouseup", "1"});
}

Image x_screenshot(const std::string& display, const std::filesystem::path& folder) {
  const auto path = folder / "screen.png";
  std::filesystem::remove(path);
  run(display, {"import", "-window", "root", path.string()});
  return Image::load(path);
}

bool x_managed(const std::string& display) {
  Child probe({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {"DISPLAY=" + display});
  auto line = probe.read_line(kHangLimit);
  probe.wait_exit(kHangLimit);
  return line && line->find("window id") != std::string::npos;
}

}  // namespace lirra::testing
