/*
 * Stores a downloaded installer and starts it as a detached process. installer_file_name chooses
 * the file name. keep_installer writes the bytes into a fresh mkdtemp folder with O_EXCL, so no
 * existing file is reused. start_installer marks the file executable and spawns it through
 * posix_spawn. SpawnAttr and SpawnActions tie the init and destroy calls of the posix_spawn
 * objects to scope, so every return path releases them.
 */
#include "updater/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "runtime/fd.h"
#include "runtime/os_error.h"

// Passed to posix_spawn so the installer inherits this process's environment.
extern char** environ;

namespace lirra::updater {
namespace {

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

Result<void> spawn_detached(const std::string& path, const std::string& argument) {
  SpawnAttr attr;
  SpawnActions actions;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  // A new session, no blocked signals and default handlers: nothing of ours leaks into it.
  posix_spawnattr_setflags(&attr.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  posix_spawnattr_setsigdefault(&attr.attr, &all);
  posix_spawn_file_actions_addopen(&actions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The program's own descriptors (display connection, sockets) stay with the program.
  posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
  std::string arg0 = path;
  std::string arg1 = argument;
  // posix_spawn takes mutable char pointers, so arg0 and arg1 are writable copies that live until
  // the call returns.
  std::vector<char*> argv{arg0.data(), arg1.data(), nullptr};
  // The pid is not kept and the child is never waited for.
  pid_t pid = 0;
  if (const int code =
          posix_spawn(&pid, path.c_str(), &actions.actions, &attr.attr, argv.data(), environ);
      code != 0)
    return os_error(code);
  return ok();
}

}  // namespace

std::string installer_file_name(std::string_view url) {
  auto path = url.substr(0, url.find_first_of("?#"));
  // When there is no slash, rfind returns npos and npos + 1 wraps to 0, so the whole path is the
  // name; a trailing slash gives an empty name, which falls back below.
  auto name = path.substr(path.rfind('/') + 1);
  // A leading dot is rejected, so ".", ".." and hidden names fall back to the fixed name.
  const bool plain =
      !name.empty() && name[0] != '.' && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '-' || c == '_';
      });
  return plain ? std::string(name) : std::string("lirra-installer");
}

Result<std::filesystem::path> keep_installer(const std::filesystem::path& parent,
                                             const std::string& file_name, std::string_view bytes) {
  std::string folder = (parent / "lirra-update-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder readable only by its owner.
  if (!mkdtemp(folder.data())) return os_error();
  const std::string path = folder + "/" + file_name;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error();
  // The close is checked too, so a write error that only shows at close is still reported.
  if (!write_all(fd.get(), bytes) || !fd.close()) return os_error();
  return std::filesystem::path(path);
}

Result<void> start_installer(const std::filesystem::path& path, const std::string& argument) {
  // The file must be executable before posix_spawn, or the exec fails.
  if (::chmod(path.c_str(), 0700) != 0) return os_error();
  return spawn_detached(path, argument);
}

}  // namespace lirra::updater
