// The click-through thread: every 40 ms it lets mouse input pass through the overlay unless the
// cursor is over one of the page's interactive rectangles, asking the window only on a change.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "lib/hit_rects.h"
#include "runtime/app_handle.h"

namespace lirra {

// Whether the overlay should let input through for this pointer: yes outside every rectangle
// (page logical pixels), always with an empty list, never while the list is poisoned.
bool wants_pass_through(const PointerSample& p, Mutex<std::vector<HitRect>>& rects);

// The sleep before each check.
inline constexpr std::chrono::milliseconds kClickThroughPeriod{40};

// One cycle after the sleep, one call to the window. last_sent is the pass-through state last
// applied (none at start). Answers false when the window refused the change: the thread then ends.
bool click_through_cycle(Window& overlay, Mutex<std::vector<HitRect>>& rects,
                         std::optional<bool>& last_sent);

// The thread body; returns only when the overlay refuses a change.
void click_through_loop(std::shared_ptr<Window> overlay, HitRectList rects);

}  // namespace lirra
