// lirra_updater: the shell's updater plug-in's work behind "plugin:updater|check", "|download",
// "|install" and "|download_and_install" (their page side and reply shapes:
// ui/src/shell/updater.ts; the plug-in: updater/plugin.h). check fetches the release manifest
// (manifest.h) and offers its release when its version is greater than the running one; download
// fetches the offered installer, checks its minisign signature against the configured key, and
// only then keeps it in a private folder; install starts the kept installer detached with the
// install mode's argument and ends the program with exit code 0. download_and_install does both.
//
// The calls block on the network or the disk: the shell runs them off its main thread. They may
// run at the same time.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/mutex.h"
#include "runtime/result.h"
#include "updater/config.h"
#include "updater/fetch.h"
#include "updater/manifest.h"

namespace lirra::updater {

struct UpdaterOptions {
  FetchOptions fetch;
  // Where the installer is written before it starts; empty: $TMPDIR, else /tmp.
  std::filesystem::path download_dir;
  // Ends the program once the installer runs; std::exit when empty.
  std::function<void(int)> exit;
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config, UpdaterOptions options = {});

  // The reply's JSON text: null when nothing newer is offered, else
  // {"version","current_version","date","body"}. The offer is kept for download_and_install.
  Result<std::string> check();

  // Downloads the installer of the offered release of this version and keeps it once its
  // signature checks out (a later download of the same version replaces it). Nothing runs.
  Result<void> download(std::string_view version);

  // Starts the kept installer of this version; on success the exit hook has been called (and the
  // reply, if the hook returns, is null).
  Result<void> install(std::string_view version);

  // download, then install (the copy it downloaded itself).
  Result<void> download_and_install(std::string_view version);

 private:
  Result<std::optional<Release>> check_endpoint(const std::string& url, const SemVer& current);
  // The offered installer of this version, verified and written to a private folder.
  Result<std::filesystem::path> fetch_and_keep(std::string_view version);
  // Starts the installer, then ends the program through the exit hook.
  Result<void> start(const std::filesystem::path& installer);

  UpdaterConfig config_;
  UpdaterOptions options_;
  // Every release a check offered, by version: an install uses the offer the page was shown even
  // when a later check answered something else.
  Mutex<std::map<std::string, Release, std::less<>>> offered_;
  // The verified installers kept by download, by version.
  Mutex<std::map<std::string, std::filesystem::path, std::less<>>> downloaded_;
};

}  // namespace lirra::updater
