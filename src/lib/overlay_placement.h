// Where the overlay stands: centred in the work area, its bottom edge 24 pixels times the
// monitor's scale factor above the work area's bottom. 32-bit integer arithmetic throughout.
#pragma once

#include "runtime/app_handle.h"

namespace lirra {

PhysicalPosition overlay_position(const Monitor& monitor, PhysicalSize outer);

}  // namespace lirra
