// A private PulseAudio daemon for one test: its own runtime folder and home under a temporary
// folder, anonymous access on a private socket, pipe sources fed through FIFOs. The daemon is this
// process's child (killed with it should the test crash) and is stopped by its pid. While it runs
// XDG_RUNTIME_DIR, HOME, XDG_CONFIG_HOME and PULSE_SERVER point at it, and the session bus is off.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_limit.h"

extern char** environ;

namespace lirra::testing {

struct CommandResult {
  int status = -1;  // the exit code, -1 when the program could not run or was killed
  std::string out;
};

// Runs a program found on PATH, without a shell, and collects its standard output.
inline CommandResult run_command(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  CommandResult r;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, std::size_t(n));
  close(out[0]);
  if (spawned != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

struct PipeSource {
  std::string name;
  std::string format;  // "s16le", "float32le", "s32le", "s24-32le", ...
  std::uint32_t rate = 48000;
  int channels = 2;
  std::string description;
};

class PulseDaemon {
 public:
  PulseDaemon() = default;
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;
  ~PulseDaemon() {
    stop();
    restore();
  }

  // Call with ASSERT_NO_FATAL_FAILURE.
  void start() {
    char tmpl[] = "/tmp/lirra-pulse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::create_directories(root_ / "home");
    chmod((root_ / "run").c_str(), 0700);
    for (const char* name : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "PULSE_SERVER",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
      const char* v = std::getenv(name);
      saved_env_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    // Neither the desktop's PulseAudio settings nor its session bus: on a shared bus two daemons
    // cannot both own org.PulseAudio1, and the second one ends.
    setenv("XDG_CONFIG_HOME", (root_ / "home" / ".config").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(restart());
  }

  // Starts the daemon (again, after stop() or crash()) on this folder and socket, with no
  // sources. Call with ASSERT_NO_FATAL_FAILURE.
  void restart() {
    ASSERT_EQ(pid_, -1) << "the daemon still runs";
    // A killed daemon leaves its pipe sources' FIFOs behind. A pipe source does not load over one,
    // and its failed load closes the daemon's fd 0, by then some client's connection.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root_, ec))
      if (entry.is_fifo()) std::filesystem::remove(entry.path(), ec);
    const std::vector<std::string> args = {
        "pulseaudio",
        "--daemonize=no",
        "-n",
        "--exit-idle-time=-1",
        "--log-target=file:" + (root_ / "pa.log").string(),
        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket().string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The daemon dies with the test, even when the test is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (run_command({"pactl", "info"}).status != 0) {
      int status = 0;
      ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "pulseaudio ended at start: " << log();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "pulseaudio not ready: " << log();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Stops the daemon by its pid and waits for it. The environment keeps naming its socket, now
  // dead, until the daemon object goes.
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      pid_ = -1;
    }
  }

  // Kills the daemon outright, as a crash would: its clients see the connection drop, and its
  // socket file stays behind.
  void crash() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // pactl against this daemon; fails the test when it fails. Call with ASSERT_NO_FATAL_FAILURE.
  void pactl(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), "pactl");
    CommandResult r = run_command(args);
    ASSERT_EQ(r.status, 0) << "pactl " << args[1] << " failed: " << log();
    if (out) *out = std::move(r.out);
  }

  struct Loaded {
    std::filesystem::path fifo;
    std::string module;  // the module's index, for unload-module
  };
  Loaded add_pipe_source(const PipeSource& s) {
    Loaded loaded{root_ / (s.name + ".fifo"), {}};
    const auto& fifo = loaded.fifo;
    pactl({"load-module", "module-pipe-source", "source_name=" + s.name, "file=" + fifo.string(),
           "format=" + s.format, "rate=" + std::to_string(s.rate),
           "channels=" + std::to_string(s.channels),
           "source_properties='device.description=\"" + s.description + "\"'"},
          &loaded.module);
    while (!loaded.module.empty() && loaded.module.back() == '\n') loaded.module.pop_back();
    return loaded;
  }

  // The daemon's private folder; files of a test belong in it, never in the working folder.
  const std::filesystem::path& root() const {
    if (root_.empty()) ADD_FAILURE() << "the daemon's folder is used before start()";
    return root_;
  }
  std::filesystem::path socket() const { return root_ / "pulse.sock"; }
  std::string log() const {
    std::ifstream in(root_ / "pa.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  void restore() {
    for (const auto& [name, value] : saved_env_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    saved_env_.clear();
    if (!root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
      root_.clear();
    }
  }

  std::filesystem::path root_;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Writes bytes into a pipe source's FIFO on a thread of its own: a write waits while no recorder
// takes the data. Destroying the feeder abandons what is left.
class FifoFeeder {
 public:
  FifoFeeder(std::filesystem::path fifo, std::string bytes)
      : thread_([this, fifo = std::move(fifo), bytes = std::move(bytes)] {
          signal(SIGPIPE, SIG_IGN);
          const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
          if (fd < 0) return;
          for (std::size_t at = 0; at < bytes.size() && !quit_;) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n > 0) {
              at += std::size_t(n);
            } else if (errno == EAGAIN) {
              pollfd p{fd, POLLOUT, 0};
              poll(&p, 1, 20);
            } else {
              break;
            }
          }
          close(fd);
          done_ = true;
        }) {}
  ~FifoFeeder() {
    quit_ = true;
    thread_.join();
  }
  bool done() const { return done_; }

 private:
  std::atomic<bool> quit_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace lirra::testing
