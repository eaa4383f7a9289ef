// What the end-to-end suite asks of the X display; answers on standard output:
//   x_tool window <role>
//       {"id":..,"x":..,"y":..,"w":..,"h":..,"viewable":..,"input":[{x,y,w,h}...]}
//   x_tool close <role>
//       asks the window to close, as a window manager's close button does
//   x_tool shot <role>
//       the window's pixels as they are now: "w h\n" then w*h RGBA bytes
//   x_tool frames <role> <secs>
//       {"frames":..,"seconds":..}: how many times the window's content was drawn over that time
//       (damage events, one per frame)
//   x_tool backdrop <rrggbb>
//       a desktop window of that colour over the whole screen, below every other window; prints
//       "ready" once it is shown and stays until it is ended
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/support/x_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string rect_json(const lirra::testing::XRect& r) {
  std::ostringstream o;
  o << "{\"x\":" << r.x << ",\"y\":" << r.y << ",\"w\":" << r.width << ",\"h\":" << r.height << "}";
  return o.str();
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 255;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return static_cast<int>(((pixel >> shift) & mask) * 255 / mask);
}

// Reads the window's own content (with its alpha when it has a 32-bit visual), not whatever
// a page last handed to a screenshot: no paint needs to come first.
int shot(Display* d, ::Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) {
    std::cerr << "the window is not viewable\n";
    return 1;
  }
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) {
    std::cerr << "cannot read the window\n";
    return 1;
  }
  const unsigned long alpha_mask =
      a.depth == 32 ? ~(image->red_mask | image->green_mask | image->blue_mask) & 0xffffffffUL : 0;
  std::vector<unsigned char> rgba(static_cast<std::size_t>(a.width) * a.height * 4);
  auto* out = rgba.data();
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      *out++ = static_cast<unsigned char>(channel(p, image->red_mask));
      *out++ = static_cast<unsigned char>(channel(p, image->green_mask));
      *out++ = static_cast<unsigned char>(channel(p, image->blue_mask));
      *out++ = static_cast<unsigned char>(channel(p, alpha_mask));
    }
  XDestroyImage(image);
  std::printf("%d %d\n", a.width, a.height);
  std::fwrite(rgba.data(), 1, rgba.size(), stdout);
  return 0;
}

// Damage events within a few milliseconds of each other belong to one frame (a frame can be
// drawn as several rectangles).
int frames(Display* d, ::Window w, double seconds) {
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) {
    std::cerr << "no damage extension\n";
    return 1;
  }
  const Damage damage = XDamageCreate(d, w, XDamageReportRawRectangles);
  XSync(d, False);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long count = 0;
  Time last = 0;
  const int fd = ConnectionNumber(d);
  while (Clock::now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != event_base + XDamageNotify) continue;
      const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
      if (count == 0 || n.timestamp - last > 4) ++count;
      last = n.timestamp;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, static_cast<suseconds_t>(std::min<long long>(left.count(), 20000))};
    select(fd + 1, &set, nullptr, nullptr, &tv);
  }
  XDamageDestroy(d, damage);
  std::cout << "{\"frames\":" << count << ",\"seconds\":" << seconds << "}\n";
  return 0;
}

// What a desktop draws below every window, in one colour: a window of the desktop type, which a
// window manager keeps at the bottom, unfocused.
int backdrop(Display* d, const std::string& colour) {
  const int screen = DefaultScreen(d);
  const ::Window root = RootWindow(d, screen);
  const unsigned long pixel = std::stoul(colour, nullptr, 16);
  const ::Window w = XCreateSimpleWindow(d, root, 0, 0, DisplayWidth(d, screen),
                                         DisplayHeight(d, screen), 0, pixel, pixel);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&desktop), 1);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (XEvent e; XNextEvent(d, &e) == 0;)
    if (e.type == MapNotify) break;
  std::cout << "ready" << std::endl;
  for (XEvent e; XNextEvent(d, &e) == 0;) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const std::string verb = argc > 1 ? argv[1] : "";
  if (!display || !(argc == 3 || (argc == 4 && verb == "frames"))) {
    std::cerr << "usage: DISPLAY=:N x_tool window|close|shot <role> | frames <role> <seconds> | "
                 "backdrop <rrggbb>\n";
    return 2;
  }
  if (verb == "backdrop") {
    DisplayPtr d(XOpenDisplay(display));
    return d ? backdrop(d.get(), argv[2]) : 1;
  }
  lirra::testing::XProbe x(display);
  const auto w = x.find(argv[2]);
  if (!w) {
    std::cerr << "no window with role " << argv[2] << "\n";
    return 1;
  }
  if (verb == "close") {
    x.request_close(*w);
    return 0;
  }
  if (verb == "shot" || verb == "frames") {
    DisplayPtr d(XOpenDisplay(display));
    if (!d) return 1;
    return verb == "shot" ? shot(d.get(), *w) : frames(d.get(), *w, std::atof(argv[3]));
  }
  const auto g = x.geometry(*w);
  std::string input = "[";
  for (const auto& r : x.input_shape(*w)) input += (input.size() > 1 ? "," : "") + rect_json(r);
  input += "]";
  std::cout << "{\"id\":" << *w << ",\"x\":" << g.x << ",\"y\":" << g.y << ",\"w\":" << g.width
            << ",\"h\":" << g.height << ",\"viewable\":" << (x.viewable(*w) ? "true" : "false")
            << ",\"input\":" << input << "}\n";
  return 0;
}
