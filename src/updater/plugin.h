// The updater as a shell plug-in: "plugin:updater|check" ({}), and "|download", "|install" and
// "|download_and_install" ({"version": "..."}, the version a check offered). Their answers are the
// Updater's (updater.h): check's JSON text, else null; every failure is a message text. The calls
// block on the network or the disk, so each runs on off_main, never on the shell's main thread.
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.h"
#include "updater/updater.h"

namespace lirra::updater {

using RunOffMain = std::function<void(std::function<void()> job)>;

shell::PluginHandler updater_plugin(std::shared_ptr<Updater> updater, RunOffMain off_main);

}  // namespace lirra::updater
