// invoke_handler: the program's 18 commands behind the shell's command channel. Every command but
// stop_session runs its body on the calling (main) thread; stop_session runs as a task on the
// async runtime and answers when it ends.
#pragma once

#include <memory>

#include "lib/app_state.h"
#include "lib/session_engine.h"
#include "shell/shell.h"

namespace lirra {

struct CommandContext {
  AppState& state;
  SessionEngine& engine;
};

// False when the name is none of the program's commands (matched exactly, case included).
bool invoke_handler(CommandContext& ctx, shell::Invoke& call);

}  // namespace lirra
