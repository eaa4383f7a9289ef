// The commands that only touch AppState: set_paused, get_settings, set_hit_rects.
#pragma once

#include <string>
#include <vector>

#include "lib/app_state.h"
#include "runtime/result.h"

namespace lirra {

Result<void> set_paused(AppState& state, bool paused);
std::string get_settings_json(AppState& state);
// A poisoned list keeps what it holds; the new list is dropped.
void set_hit_rects(AppState& state, std::vector<HitRect> rects);

}  // namespace lirra
