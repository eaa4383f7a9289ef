// Runs a piece of a test in a child process with a time and a memory bound, so that code that
// blocks forever or reads without end fails the test instead of stalling the suite or exhausting
// the machine. The child answers a text; the parent gets it, or how the child ended.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "runtime/fd.h"

namespace lirra::testing {

// The address space the process holds now, in bytes (sanitizer builds reserve terabytes up
// front, so the bound is set on top of it).
inline rlim_t address_space_in_use() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// fn's answer, or "<child ended by signal N>" / "<child exited N>" when it did not finish (4: it
// threw, std::bad_alloc at the memory bound among others).
inline std::string in_bounded_child(const std::function<std::string()>& fn, unsigned seconds = 120,
                                    rlim_t extra_memory = rlim_t{1} << 30) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "<no fork>";
  if (pid == 0) {
    read_end.close();
    const rlim_t bound = address_space_in_use() + extra_memory;
    const rlimit limit{bound, bound};
    ::setrlimit(RLIMIT_AS, &limit);
    ::alarm(seconds);
    // Nothing may leave the child but its answer: an exception would run the rest of the test.
    try {
      const std::string answer = fn();
      _exit(write_all(write_end.get(), answer) ? 0 : 3);
    } catch (...) {
      _exit(4);
    }
  }
  write_end.close();
  std::string answer;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    return "<child ended by signal " + std::to_string(WTERMSIG(status)) + ">";
  if (WEXITSTATUS(status) != 0) return "<child exited " + std::to_string(WEXITSTATUS(status)) + ">";
  return answer;
}

}  // namespace lirra::testing
