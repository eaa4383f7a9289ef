/*
 * Maps a plug-in command to an Updater call and answers through a copy of the call's responder
 * captured by the job; true means the command was taken, false that this handler does not know it.
 */
#include "updater/plugin.h"

#include <string>

#include "shell/args.h"

namespace lirra::updater {

shell::PluginHandler updater_plugin(std::shared_ptr<Updater> updater, RunOffMain off_main) {
  return [updater, off_main](std::string_view command, shell::Invoke& call) {
    if (command == "check") {
      off_main([updater, r = call.responder]() mutable {
        auto reply = updater->check();
        reply ? r.json(std::move(reply).value()) : r.error(reply.error());
      });
      return true;
    }
    using Step = Result<void> (Updater::*)(std::string_view);
    // A member pointer picks the step, so the three version commands share one path; any other
    // command gives nullptr.
    Step step = command == "download"               ? &Updater::download
                : command == "install"              ? &Updater::install
                : command == "download_and_install" ? &Updater::download_and_install
                                                    : nullptr;
    if (!step) return false;
    auto version = shell::required_text(call, "version");
    // A missing version is answered here, on the calling thread, and no job runs.
    if (!version) {
      call.responder.error(version.error());
      return true;
    }
    off_main([updater, step, v = std::move(version).value(), r = call.responder]() mutable {
      auto done = ((*updater).*step)(v);
      done ? r.json("null") : r.error(done.error());
    });
    return true;
  };
}

}  // namespace lirra::updater
