/*
 * Ignores both arguments and always answers false.
 */
#include "platform/display_affinity.h"

namespace lirra::platform {

bool set_window_display_affinity(std::uintptr_t, std::uint32_t) {
  return false;
}

}  // namespace lirra::platform
