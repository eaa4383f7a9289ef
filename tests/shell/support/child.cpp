/*
 * Runs helper processes for tests. Child forks a program with its stdin and stdout (and optionally
 * stderr) on pipes, sends it lines, reads its output line by line under time limits, and collects
 * its exit status. Xvfb starts a virtual X server and reads back the display number it picked.
 * Each kills its process on destruction: first SIGTERM, then SIGKILL after about a second. Both
 * kinds of process die with the test process and get the default SIGPIPE back.
 */
#include "shell/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lirra::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because a negative poll timeout would mean waiting forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// In a new child: a child that outlived a test that died would be an orphan holding the test
// runner's output pipe, keeping the runner waiting for the end of that output, so it goes with the
// test instead; and it gets back the default SIGPIPE the test itself ignores.
void start_as_test_child() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_DFL);
}

// An env entry without '=' removes that variable, and any other entry is added with a heap copy,
// because putenv keeps the pointer it is given.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env) {
  start_as_test_child();
  for (const auto& e : env)
    if (e.find('=') == std::string::npos)
      unsetenv(e.c_str());
    else
      putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Exit code 127 marks a failed exec, as a shell does. _exit skips the atexit handlers and stdio
  // flushes inherited from the parent.
  _exit(127);
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Polls 50 times, 20 ms apart, so the process gets about one second to exit after SIGTERM. After
  // that it is killed and reaped, so no zombie remains.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             bool with_stderr) {
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps stray pipe ends out of the exec'd program. dup2 clears the flag on the copies
  // placed on 0, 1 and 2, so only those survive.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  // A line sent to a child that has already ended fails the test, not kills it.
  signal(SIGPIPE, SIG_IGN);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    if (with_stderr) dup2(from_child[1], 2);
    exec_child(argv, env);
  }
  // While the parent still held a write end of from_child, reading out_ would never reach
  // end-of-file.
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

Child::~Child() {
  // Closing stdin first lets the child see end-of-file and perhaps exit before stop. stop is
  // skipped once wait_exit has reaped it.
  if (in_ >= 0) close(in_);
  if (!status_) stop(pid_);
  if (out_ >= 0) close(out_);
}

void Child::send(const std::string& line) {
  const std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("write to child failed");
}

// The limit covers the whole call, and a line already buffered returns without polling. Timeout,
// end-of-file or a read error give nullopt. A last line without a newline stays in buffer_.
std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      seen_.push_back(line);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buf[4096];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::wait_for(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Each read gets only what is left of the overall limit. Lines that don't match are consumed and
  // kept only in seen_.
  while (auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline))))
    if (match(*line)) return line;
  return std::nullopt;
}

std::optional<std::string> Child::wait_for_prefix(const std::string& prefix,
                                                  std::chrono::milliseconds limit) {
  return wait_for([&](const std::string& l) { return l.starts_with(prefix); }, limit);
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (remaining_ms(deadline) == 0) return std::nullopt;
    usleep(10000);
  }
  return status_;
}

Xvfb::Xvfb() {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    // With -displayfd, Xvfb writes its display number and a newline to this plain pipe, which
    // stays open across exec.
    const std::string fd = std::to_string(fds[1]);
    start_as_test_child();
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  const auto deadline = Clock::now() + kHangLimit;
  while (number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    char c[16];
    if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
    const ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    number.append(c, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // No newline before kHangLimit or end-of-file counts as a failed start.
  if (number.find('\n') == std::string::npos) {
    stop(pid_);
    throw std::runtime_error("Xvfb did not start");
  }
  // For example, "1\n" gives 1, since stoi stops at the newline.
  number_ = std::stoi(number);
}

Xvfb::~Xvfb() {
  stop(pid_);
}

}  // namespace lirra::testing
