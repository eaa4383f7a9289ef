// set_hit_rects elements: a list of {x, y, w, h} objects or [x, y, w, h] lists. Never a crash,
// and every accepted coordinate is a finite number, so the overlay's input region (the union of
// the rectangles, and what they draw) is made of real values.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/click_through.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto rects = lirra::json::parse_with<std::vector<lirra::HitRect>>(
      text,
      [](lirra::json::Reader& r, std::vector<lirra::HitRect>& v) {
        return r.read_array([&] { return lirra::read_hit_rect(r, v.emplace_back()); });
      },
      false);
  if (!rects) return 0;
  for (const auto& rect : *rects)
    for (double v : {rect.x, rect.y, rect.w, rect.h})
      if (!std::isfinite(v)) std::abort();
  lirra::Mutex<std::vector<lirra::HitRect>> list(std::move(*rects));
  for (const auto& rect : lirra::overlay_input_region(list).drawn)
    for (double v : {rect.x, rect.y, rect.w, rect.h})
      if (!std::isfinite(v)) std::abort();
  return 0;
}
