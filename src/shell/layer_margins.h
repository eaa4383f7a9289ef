// Where a layer surface stands, said the way layer-shell says it: anchored to its monitor's bottom
// edge, a bottom margin, and either centred by the compositor or anchored to the left edge with a
// left margin. All in logical pixels; no GTK here.
#pragma once

namespace lirra::shell {

struct LogicalRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct LayerMargins {
  bool anchor_left = false;  // false: the compositor centres it between what panels leave free
  int left = 0;
  int bottom = 0;
  bool operator==(const LayerMargins&) const = default;
};

// The margins that put a surface of width x height with its top-left corner at (x, y) on monitor.
// The centred position itself is left to the compositor, which knows the panels' exclusive zones.
LayerMargins layer_margins(const LogicalRect& monitor, int width, int height, int x, int y);

// The top-left corner those margins give on monitor when no panel takes any room.
void layer_origin(const LogicalRect& monitor, int width, int height, const LayerMargins& m, int& x,
                  int& y);

}  // namespace lirra::shell
