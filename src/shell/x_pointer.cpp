/*
 * Answers pointer samples over a private X connection. open connects, then makes one get_geometry
 * round trip that both checks that the window exists and finds its root. sample makes one pointer
 * query, and a second round trip to translate the window's origin only when the pointer is on
 * another screen. Every xcb reply and error is released through XcbOwned.
 */
#include "shell/x_pointer.h"

#include <cstdlib>

namespace lirra::shell {
namespace {

// xcb hands out replies and errors allocated with malloc, so they are released with free rather
// than delete.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
// A reply or an error of xcb, which the caller frees.
template <class T>
using XcbOwned = std::unique_ptr<T, Free>;

}  // namespace

std::unique_ptr<XPointer> XPointer::open(const char* display, std::uint32_t window, int scale) {
  // xcb_connect returns a connection object even when it fails, so the error flag is what is
  // checked; the unique_ptr still disconnects it on that early return.
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(display, nullptr));
  if (xcb_connection_has_error(c.get())) return nullptr;
  XcbOwned<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr));
  // A null reply means the window is unknown to the display or the connection broke; either way
  // there is no XPointer.
  if (!geometry) return nullptr;
  return std::make_unique<XPointer>(std::move(c), window, geometry->root, scale);
}

Result<PointerSample> XPointer::sample() {
  xcb_connection_t* c = connection_.get();
  xcb_generic_error_t* error = nullptr;
  XcbOwned<xcb_query_pointer_reply_t> p(
      xcb_query_pointer_reply(c, xcb_query_pointer(c, window_), &error));
  // Holding the error here frees it on every return path, including the successful one.
  XcbOwned<xcb_generic_error_t> failed(error);
  if (!p) return err("the pointer query failed");
  // The origin is the root position minus the window-relative one: the pointer at root (500, 300)
  // and at (20, 10) in the window gives the origin (480, 290).
  const PhysicalPosition cursor{p->root_x, p->root_y};
  if (p->same_screen)
    return PointerSample{cursor, {p->root_x - p->win_x, p->root_y - p->win_y}, double(scale_)};
  // On another screen the window-relative figures are zero: ask where the window is.
  XcbOwned<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window_, root_, 0, 0), &error));
  // reset frees the first error, if there was one, before keeping the second.
  failed.reset(error);
  if (!origin) return err("the pointer query failed");
  return PointerSample{cursor, {origin->dst_x, origin->dst_y}, double(scale_)};
}

}  // namespace lirra::shell
