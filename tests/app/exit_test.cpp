// The program asked to end while a session runs: it ends with the requested status, and a restart
// starts it again. The program is the real one with the exit probe's page (fixtures/pages) under
// Xvfb, recording from a private PulseAudio daemon; the page reads its order from the crash file
// (take_crash_report hands it out once) and prints what it does on the program's output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/support/child.h"
#include "support/hang_limit.h"
#include "support/isolated_env.h"
#include "support/pulse_daemon.h"
#include "support/temp_data_home.h"

namespace lirra::testing {
namespace {

namespace fs = std::filesystem;

// `seconds` of a 440 Hz tone as the pipe source reads it (48 kHz, two channels, s16le).
std::string tone_bytes(int seconds) {
  std::string out;
  for (int i = 0; i < 48000 * seconds; ++i) {
    const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
    for (int c = 0; c < 2; ++c) out.append(reinterpret_cast<const char*>(&v), 2);
  }
  return out;
}

// The probe program's process name (the kernel keeps 15 characters).
constexpr const char* kProbeName = "lirra_exit_prob";

// The parent process of pid and its name, read from /proc (also for a process that has ended and
// waits to be reaped).
struct ProcStat {
  pid_t ppid = -1;
  std::string comm;
};
std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcStat s;
  s.comm = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  char state = 0;
  rest >> state >> s.ppid;
  return s;
}

// The processes this one adopted (it is their subreaper) whose name starts with prefix.
std::vector<pid_t> adopted(const std::string& prefix) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (auto s = proc_stat(pid); s && s->ppid == getpid() && s->comm.starts_with(prefix))
      out.push_back(pid);
  }
  return out;
}

// The exit status of a child (128 + the signal for a killed one), waiting up to limit.
std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds limit) {
  std::optional<int> status;
  eventually(
      [&] {
        int s = 0;
        if (waitpid(pid, &s, WNOHANG) != pid) return false;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        return true;
      },
      limit);
  return status;
}

class ExitWhileListening : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    // The restarted program's parent ends: it comes to this process, which can then wait for it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_NO_FATAL_FAILURE(pulse_.start());
    const auto mic = pulse_.add_pipe_source({"testmic", "s16le", 48000, 2, "Test Microphone"});
    ASSERT_NO_FATAL_FAILURE(pulse_.pactl({"set-default-source", "testmic"}));
    feeder_ = std::make_unique<FifoFeeder>(mic.fifo, tone_bytes(30));
    xvfb_ = std::make_unique<Xvfb>();
  }
  void TearDown() override {
    if (HasFailure() && app_)
      for (const auto& l : app_->seen()) std::fprintf(stderr, "app: %s\n", l.c_str());
    app_.reset();
    // What the ended programs left to this process (a restarted program, WebKit's processes) is
    // waited for, and ended should it linger.
    for (const char* name : {kProbeName, "WebKit"}) {
      for (const pid_t pid : adopted(name)) {
        if (!exit_status(pid, std::chrono::seconds(10))) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    }
    feeder_.reset();
    xvfb_.reset();
    pulse_.stop();
    TempDataHome::TearDown();
  }

  // Starts the program with its order in the crash file.
  void start(const std::string& order) {
    fs::create_directories(app_folder());
    std::ofstream(app_folder() / "last-crash.txt") << order << "\n";
    app_ = std::make_unique<Child>(
        std::vector<std::string>{LIRRA_EXIT_PROBE},
        isolated_.env({"DISPLAY=" + xvfb_->display(), "LIRRA_SHELL_TRACE=1"}),
        /*with_stderr=*/true);
  }

  // The next line of the page's own output, or none at the end of the output.
  std::optional<std::string> probe_line() {
    auto line = app_->wait_for(
        [](const std::string& l) { return l.find("exit-probe: ") != std::string::npos; });
    if (!line) return std::nullopt;
    return line->substr(line->find("exit-probe: ") + 12);
  }

  std::vector<fs::path> session_files() const {
    std::vector<fs::path> files;
    if (fs::exists(sessions()))
      for (const auto& e : fs::directory_iterator(sessions())) files.push_back(e.path().filename());
    return files;
  }

  IsolatedEnv isolated_;
  PulseDaemon pulse_;
  std::unique_ptr<FifoFeeder> feeder_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<Child> app_;
};

TEST_F(ExitWhileListening, QuitEndsTheProgramWithStatusZeroAndLeavesTheSessionToTheNextStart) {
  start("quit");
  EXPECT_EQ(probe_line(), R"(listening {"device":"Test Microphone","transcribing":false})");
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  // A session that was not stopped is not saved now: its recording and its checkpoint stay,
  // without a record, for the next start to make it one.
  auto files = session_files();
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].extension(), ".journal");
  EXPECT_EQ(files[1].extension(), ".live");
  EXPECT_EQ(files[2].extension(), ".wav");
  EXPECT_EQ(files[0].stem(), files[2].stem());
}

TEST_F(ExitWhileListening, RestartStartsTheProgramAgainAndEndsThisOne) {
  start("restart");
  EXPECT_EQ(probe_line(), R"(listening {"device":"Test Microphone","transcribing":false})");
  const pid_t first = app_->pid();
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  // The new program writes to the same output; with the order taken it quits at once.
  EXPECT_EQ(probe_line(), "no order");
  std::vector<pid_t> again;
  eventually([&] { return !(again = adopted(kProbeName)).empty(); });
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], first);
  EXPECT_EQ(exit_status(again[0], kHangLimit), 0);
}

}  // namespace
}  // namespace lirra::testing
