// The program's orderly end (the shell's ending hook): the running session is stopped and saved
// as "End session" does it, the transcription's last words awaited among it, and every stop still
// under way is waited for, all within `bound` from the request. A session whose save has not
// finished by then gets one last checkpoint, which the next start makes its record. Then the
// program goes on ending. The waiting runs on a thread of its own, the stop on the async runtime:
// the event loop, which the stop's window and event steps need, runs on meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include "lib/app_state.h"
#include "lib/session_engine.h"

namespace lirra {

inline constexpr std::chrono::seconds kEndBound{5};

void end_after_saving(AppState& state, const SessionEngine& engine, std::function<void()> proceed,
                      std::chrono::steady_clock::duration bound = kEndBound);

}  // namespace lirra
