/*
 * Keeps the index of each slot's loudest point, then sorts those indices so the result keeps the
 * timeline's order.
 */
#include "lib/timeline_slots.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

namespace lirra {

std::vector<TimelinePoint> loudest_per_slot(const std::vector<TimelinePoint>& timeline,
                                            double duration_secs, std::uint32_t slots) {
  if (slots == 0) return {};
  std::vector<std::optional<std::size_t>> best(slots);
  // The same arithmetic as the page's strip, so each point falls in the same part there.
  const double d = std::max(1.0, duration_secs);
  for (std::size_t i = 0; i < timeline.size(); i++) {
    const double at = std::floor((timeline[i].t / d) * slots);
    // Drops negative positions and NaN, which fails every comparison.
    if (!(at >= 0)) continue;
    // Example: t 10 of d 10 with 4 slots gives floor(4) = 4, clamped to slot 3.
    const auto slot = static_cast<std::size_t>(std::min(at, static_cast<double>(slots) - 1));
    if (!best[slot] || timeline[i].db > timeline[*best[slot]].db) best[slot] = i;
  }
  std::vector<std::size_t> kept;
  for (const auto& b : best)
    if (b) kept.push_back(*b);
  std::sort(kept.begin(), kept.end());
  std::vector<TimelinePoint> out;
  out.reserve(kept.size());
  for (std::size_t i : kept) out.push_back(timeline[i]);
  return out;
}

}  // namespace lirra
