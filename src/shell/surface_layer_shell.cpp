// The overlay as a layer surface. Until that way is built here it takes the plain Wayland one.
#include "shell/surface.h"

namespace lirra::shell {

std::unique_ptr<Surface> make_layer_shell_surface() {
  return make_wayland_surface();
}

}  // namespace lirra::shell
