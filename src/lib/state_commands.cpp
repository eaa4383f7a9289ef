/*
 * Small commands on AppState, each taking its lock and refusing or skipping when the lock is
 * poisoned.
 */
#include "lib/state_commands.h"

namespace lirra {

Result<void> set_paused(AppState& state, bool paused) {
  auto slot = state.session.lock();
  if (slot.poisoned()) return err(std::string(kPoisonedLock));
  // With no running session there is no paused flag to set.
  if (!*slot) return err("Not listening.");
  (*slot)->paused_flag->store(paused, std::memory_order_relaxed);
  return ok();
}

std::string get_settings_json(AppState& state) {
  return settings_json_compact(settings_snapshot(state.settings));
}

void set_hit_rects(AppState& state, std::vector<HitRect> rects) {
  auto list = state.hit_rects->lock();
  if (list.poisoned()) return;
  *list = std::move(rects);
}

}  // namespace lirra
