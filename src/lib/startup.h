// Start-up: run() loads the .env file, builds the shell with its plug-ins, the managed AppState,
// the command and window-event handlers, the configuration (on an 8 MiB thread), and runs the
// event loop. setup() is the shell's one-time hook once the windows exist: crash hook, settings,
// overlay placement, click-through thread, overlay shown.
#pragma once

#include "lib/app_state.h"
#include "runtime/result.h"
#include "shell/shell.h"

namespace lirra {

// The program's entry. Once the event loop has run, the process ends inside it: with the loop's
// exit code, or with status 1 after a fatal error's message (no display among them). It returns,
// with the exit code, only when start-up fails before that (the configuration, 101).
int run(int argc, char** argv);

Result<void> setup(AppHandle& app, AppState& state);

// Keeps "main" alive: its close request hides it instead.
void main_close_handler(Window& window, shell::WindowEvent& event);

}  // namespace lirra
