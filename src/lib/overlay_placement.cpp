#include "lib/overlay_placement.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace lirra {
namespace {

// Truncates toward zero, saturating at the 32-bit range; not a number gives 0.
std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Wrapping 32-bit arithmetic, as the placement is defined.
std::int32_t wrap(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

}  // namespace

PhysicalPosition overlay_position(const Monitor& monitor, PhysicalSize outer) {
  const std::int32_t margin = saturating_i32(monitor.scale_factor * 24.0);
  const auto& wa = monitor.work_area_position;
  const auto& ws = monitor.work_area_size;
  const std::int32_t spare = wrap(std::int64_t{ws.width} - std::int64_t{outer.width});
  const std::int32_t x = wrap(std::int64_t{wa.x} + spare / 2);
  const std::int32_t y =
      wrap(std::int64_t{wa.y} + std::int64_t{static_cast<std::int32_t>(ws.height)} -
           std::int64_t{static_cast<std::int32_t>(outer.height)} - margin);
  return {x, y};
}

}  // namespace lirra
