// The click-through thread: every 40 ms it lets mouse input pass through the overlay unless the
// cursor is over one of the page's interactive rectangles, asking the window only on a change.
#pragma once

#include <memory>
#include <optional>

#include "lib/hit_rects.h"
#include "runtime/app_handle.h"

namespace lirra {

// One cycle after the sleep. last_sent is the pass-through state last applied (none at start).
// Answers false when the window refused the change: the thread then ends.
bool click_through_cycle(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                         std::optional<bool>& last_sent);

// The thread body; returns only when the overlay refuses a change.
void click_through_loop(std::shared_ptr<Window> overlay, HitRectList rects);

}  // namespace lirra
