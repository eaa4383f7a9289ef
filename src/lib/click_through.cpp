#include "lib/click_through.h"

#include <thread>

namespace lirra {

bool wants_pass_through(const PointerSample& p, Mutex<std::vector<HitRect>>& rects) {
  auto list = rects.lock();
  if (list.poisoned()) return false;
  if (list->empty()) return true;
  const double lx = (double(p.cursor.x) - double(p.inner.x)) / p.scale_factor;
  const double ly = (double(p.cursor.y) - double(p.inner.y)) / p.scale_factor;
  return !hit_test(*list, lx, ly);
}

bool click_through_cycle(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                         std::optional<bool>& last_sent) {
  std::optional<bool> wanted;
  const PassThrough step =
      overlay.update_pass_through([&](const PointerSample& p) -> std::optional<bool> {
        const bool ignore = wants_pass_through(p, rects);
        if (last_sent == ignore) return std::nullopt;
        wanted = ignore;
        return ignore;
      });
  if (step == PassThrough::refused) return false;
  if (step == PassThrough::applied) last_sent = wanted;
  return true;
}

void click_through_loop(std::shared_ptr<Window> overlay, HitRectList rects) {
  std::optional<bool> last_sent;
  do {
    std::this_thread::sleep_for(kClickThroughPeriod);
  } while (click_through_cycle(*overlay, *rects, last_sent));
}

}  // namespace lirra
