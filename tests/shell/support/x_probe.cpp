/*
 * Opens its own Xlib connection per probe and uses it to read and act on other clients' windows.
 * It finds a window by its WM_WINDOW_ROLE text in a shallow tree walk polled every 20 ms, polls
 * map state, and reads root-relative position and the input shape. It also issues the requests a
 * window manager would, each followed by XSync so the server has handled it before the caller
 * checks the outcome. Each probe adds its Display to a mutex-guarded set, and the process-wide
 * Xlib error handler swallows BadWindow only for displays in that set, handing everything else to
 * the handler installed before it.
 */
#include "shell/support/x_probe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace lirra::testing {

using Clock = std::chrono::steady_clock;

namespace {

// Handler in place before ignore_gone_windows; when null, errors outside the probes are dropped by
// returning 0.
XErrorHandler other_errors = nullptr;
std::mutex probes_mutex;
// Connections of live probes; only errors on these may be swallowed.
std::set<Display*> probe_displays;

// Another client's window can go between listing the tree and reading it. The read then fails
// with BadWindow and finds nothing, where Xlib's default handler would end the program. Errors
// on other connections (GTK's, in the same process) go to the handler before.
int ignore_gone_windows(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(probes_mutex);
    if (e->error_code == BadWindow && probe_displays.count(d)) return 0;
  }
  return other_errors ? other_errors(d, e) : 0;
}

}  // namespace

XProbe::XProbe(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + display);
  std::lock_guard lock(probes_mutex);
  probe_displays.insert(display_);
  // A second probe gets ignore_gone_windows back as the previous handler; keeping the first saved
  // one stops the handler from calling itself forever.
  if (XErrorHandler previous = XSetErrorHandler(ignore_gone_windows);
      previous != ignore_gone_windows)
    other_errors = previous;
}

XProbe::~XProbe() {
  // The display leaves the set only after it is closed, so errors raised while closing are still
  // swallowed.
  XCloseDisplay(display_);
  std::lock_guard lock(probes_mutex);
  probe_displays.erase(display_);
}

std::optional<::Window> XProbe::find(const std::string& role, std::chrono::milliseconds limit) {
  const Atom role_atom = XInternAtom(display_, "WM_WINDOW_ROLE", False);
  // XGetTextProperty returns zero when the property is absent or the window is gone; the role must
  // then match the whole stored text exactly.
  const auto has_role = [&](::Window w) {
    XTextProperty p;
    bool same = false;
    if (XGetTextProperty(display_, w, &p, role_atom) && p.value) {
      same = role == reinterpret_cast<const char*>(p.value);
      XFree(p.value);
    }
    return same;
  };
  // A top-level window, or one that a window manager put inside its frame.
  const std::function<std::optional<::Window>(::Window, int)> search =
      [&](::Window parent_window, int depth) -> std::optional<::Window> {
    ::Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    // On a window that vanished, XQueryTree fails, count stays 0 and children null, so that branch
    // yields nothing.
    XQueryTree(display_, parent_window, &root_return, &parent, &children, &count);
    std::optional<::Window> found;
    // All siblings are checked before any is descended into. With depth 1 from the root, root →
    // frame → client finds the client on the recursive call at depth 0.
    for (unsigned i = 0; i < count && !found; ++i)
      if (has_role(children[i])) found = children[i];
    for (unsigned i = 0; i < count && !found && depth > 0; ++i)
      found = search(children[i], depth - 1);
    if (children) XFree(children);
    return found;
  };
  const auto deadline = Clock::now() + limit;
  // A do-while, so even a zero limit searches once.
  do {
    if (auto found = search(DefaultRootWindow(display_), 1)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  return std::nullopt;
}

bool XProbe::viewable(::Window w) {
  XWindowAttributes a;
  // False also when the attributes cannot be read, e.g. the window is gone. IsViewable needs the
  // window and every ancestor mapped.
  return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
}

bool XProbe::wait_viewable(::Window w, bool wanted, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Returns true at once if the window is already in the wanted state.
  while (viewable(w) != wanted) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

XRect XProbe::geometry(::Window w) {
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  int x = 0, y = 0;
  ::Window child;
  // Root coordinates of the window's origin, so a window inside a frame reports where it appears
  // on screen, not its offset in the frame.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
}

int XProbe::input_rectangles(::Window w, XRect* first) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
  // Only the first rectangle is copied, and only when a destination was given and at least one
  // exists.
  if (first && count > 0) *first = {rects[0].x, rects[0].y, rects[0].width, rects[0].height};
  if (rects) XFree(rects);
  return count;
}

std::vector<XRect> XProbe::input_shape(::Window w) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display_, w, ShapeInput, &count, &ordering);
  std::vector<XRect> out;
  for (int i = 0; i < count; ++i)
    out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
  if (rects) XFree(rects);
  return out;
}

void XProbe::warp_pointer(int x, int y) {
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

void XProbe::request_close(::Window w) {
  XEvent e{};
  // The ICCCM form: WM_PROTOCOLS message whose first datum is the WM_DELETE_WINDOW atom and second
  // the timestamp.
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the event to the client that created the window.
  XSendEvent(display_, w, False, NoEventMask, &e);
  XSync(display_, False);
}

void XProbe::focus(::Window w) {
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void XProbe::move(::Window w, int x, int y) {
  XMoveWindow(display_, w, x, y);
  XSync(display_, False);
}

void XProbe::iconify(::Window w) {
  // Only unmaps; no WM_CHANGE_STATE or WM_STATE is set.
  XUnmapWindow(display_, w);
  XSync(display_, False);
}

void XProbe::mark_maximized(::Window w) {
  Atom states[] = {XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                   XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
  // PropModeReplace drops any states already listed, leaving just the two maximized atoms.
  XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(states), 2);
  XSync(display_, False);
}

}  // namespace lirra::testing
