// A child process for integration tests: its standard input and output are pipes, lines are read
// with a time limit, and it is stopped (SIGTERM, then SIGKILL) when the handle goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/hang_limit.h"

namespace lirra::testing {

class Child {
 public:
  // env: extra NAME=value entries on top of this process's environment; a bare NAME removes that
  // variable. with_stderr: its standard error comes through the same pipe as its output.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
        bool with_stderr = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send(const std::string& line);
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // The first line (read from now on) that satisfies match; every line read is kept in seen().
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds limit = kHangLimit);
  std::optional<std::string> wait_for_prefix(const std::string& prefix,
                                             std::chrono::milliseconds limit = kHangLimit);
  // The exit status, or none when it is still running after limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  const std::vector<std::string>& seen() const { return seen_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<std::string> seen_;
  std::optional<int> status_;
};

// An X server of its own on a free display number (Xvfb -displayfd), 1920 x 1080 x 24.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  std::string display() const { return ":" + std::to_string(number_); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int number_ = -1;
};

}  // namespace lirra::testing
