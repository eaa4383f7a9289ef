/*
 * Converts between a surface's top-left corner on a monitor and layer-shell margins, and back.
 * Left anchoring is chosen only when the corner differs from the computed centred position.
 */
#include "shell/layer_margins.h"

namespace lirra::shell {
namespace {

// Layer-shell centres a surface anchored to neither side edge this way.
int centred_left(const LogicalRect& monitor, int width) {
  // Integer halves: a 1920-wide monitor and a 301-wide surface give 960 - 150 = 810.
  return monitor.width / 2 - width / 2;
}

}  // namespace

LayerMargins layer_margins(const LogicalRect& monitor, int width, int height, int x, int y) {
  const int left = x - monitor.x;
  const int bottom = monitor.y + monitor.height - (y + height);
  return {left != centred_left(monitor, width), left, bottom};
}

void layer_origin(const LogicalRect& monitor, int width, int height, const LayerMargins& m, int& x,
                  int& y) {
  x = monitor.x + (m.anchor_left ? m.left : centred_left(monitor, width));
  y = monitor.y + monitor.height - m.bottom - height;
}

}  // namespace lirra::shell
