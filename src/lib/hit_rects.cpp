/*
 * Reads one hit rectangle from either a four-number array or an object with x, y, w and h,
 * skipping unknown keys and requiring all four.
 */
#include "lib/hit_rects.h"

namespace lirra {

bool read_hit_rect(json::Reader& r, HitRect& out) {
  // Index i names the same field in both forms, so array order is x, y, w, h.
  double* fields[] = {&out.x, &out.y, &out.w, &out.h};
  // The page may also send [x, y, w, h].
  if (r.peek_nonspace() == '[')
    return r.read_tuple("struct HitRect", 4, [&](std::size_t i) { return r.read_f64(*fields[i]); });
  json::Fields f{"x", "y", "w", "h"};
  return r.read_struct(
      "struct HitRect",
      [&](std::string_view key) {
        const int i = f.find(key);
        if (i < 0) return r.skip_member();
        return f.take(r, i) && r.read_f64(*fields[i]);
      },
      [&] {
        return f.require(r, {0, 1, 2, 3});
      });
}

}  // namespace lirra
