#include "lib/click_through.h"

#include <chrono>
#include <thread>

namespace lirra {

bool click_through_cycle(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                         std::optional<bool>& last_sent) {
  // All three are asked every cycle, even after a failure.
  const auto cursor = overlay.cursor_position();
  const auto inner = overlay.inner_position();
  const auto scale = overlay.scale_factor();
  if (!cursor || !inner || !scale) return true;

  bool ignore;
  {
    auto list = rects.lock();
    if (list.poisoned()) {
      ignore = false;
    } else if (list->empty()) {
      ignore = true;
    } else {
      const double lx = (double(cursor->x) - double(inner->x)) / *scale;
      const double ly = (double(cursor->y) - double(inner->y)) / *scale;
      ignore = !hit_test(*list, lx, ly);
    }
  }
  if (last_sent == ignore) return true;
  if (!overlay.set_ignore_cursor_events(ignore)) return false;
  last_sent = ignore;
  return true;
}

void click_through_loop(std::shared_ptr<Window> overlay, HitRectList rects) {
  std::optional<bool> last_sent;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (click_through_cycle(*overlay, *rects, last_sent));
}

}  // namespace lirra
