// Where a layer surface is put, said in layer-shell's margins: the corner asked for comes back
// from the margins, and the compositor's own centring is used only where it gives that corner.
#include "shell/layer_margins.h"

#include <gtest/gtest.h>

namespace lirra::shell {
namespace {

TEST(LayerMargins, GiveBackTheCornerAskedFor) {
  struct Case {
    const char* what;
    LogicalRect monitor;
    int w, h, x, y;
    LayerMargins expected;
  };
  const Case cases[] = {
      {"centred, 24 px above the bottom", {0, 0, 1920, 1080}, 760, 400, 580, 656, {false, 580, 24}},
      {"moved aside", {0, 0, 1920, 1080}, 760, 400, 100, 300, {true, 100, 380}},
      // The placement rounds (1920 - 761) / 2 down to 579; the compositor centres at 580.
      {"odd width", {0, 0, 1920, 1080}, 761, 400, 579, 656, {true, 579, 24}},
      {"second monitor, right of the first",
       {1920, 0, 1280, 720},
       760,
       400,
       1920 + 260,
       296,
       {false, 260, 24}},
      {"monitor below another", {0, 1080, 1920, 1080}, 760, 400, 580, 1080 + 656, {false, 580, 24}},
      {"partly off the bottom", {0, 0, 1920, 1080}, 760, 400, 580, 900, {false, 580, -220}},
  };
  for (const Case& c : cases) {
    const LayerMargins m = layer_margins(c.monitor, c.w, c.h, c.x, c.y);
    EXPECT_EQ(m, c.expected) << c.what;
    int x = 0, y = 0;
    layer_origin(c.monitor, c.w, c.h, m, x, y);
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
  }
}

}  // namespace
}  // namespace lirra::shell
