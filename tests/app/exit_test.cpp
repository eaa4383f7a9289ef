// The program asked to end while a session runs (the quit command, a restart, SIGTERM, SIGINT or
// SIGHUP): it saves the session as "End session" does, then ends as asked: with the requested
// status, or by the signal itself; a restart starts it again once this one has ended. A second
// start on the same data folder hands over to the first and ends. The program is the real one with
// the exit probe's page (fixtures/pages) under Xvfb, recording from a private PulseAudio daemon;
// the page reads its order from the crash file (take_crash_report hands it out once) and prints
// what it does on the program's output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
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
    mic_fifo_ = mic.fifo;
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

  // The next line of the overlay page's own output (the main page only says when it listens), or
  // none at the end of the output.
  std::optional<std::string> probe_line() {
    auto line = app_->wait_for([](const std::string& l) {
      return l.find("exit-probe: ") != std::string::npos &&
             l.find("exit-probe: main listens") == std::string::npos;
    });
    if (!line) return std::nullopt;
    return line->substr(line->find("exit-probe: ") + 12);
  }

  std::vector<std::string> session_files() const {
    std::vector<std::string> files;
    if (fs::exists(sessions()))
      for (const auto& e : fs::directory_iterator(sessions())) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The one session on disk saved whole, with no leftover: its record and a recording whose header
  // tells what follows it, as long as the record's session. Answers its seconds of audio.
  double saved_whole() {
    const auto files = session_files();
    EXPECT_EQ(files.size(), 2u);
    if (files.size() != 2) return 0;
    const std::string id = fs::path(files[0]).stem();
    EXPECT_EQ(files, (std::vector<std::string>{id + ".json", id + ".wav"})) << "no checkpoint left";
    const std::string record = bytes(sessions() / (id + ".json"));
    EXPECT_NE(record.find(R"("has_audio":true)"), std::string::npos);
    const double duration = number_after(record, R"("duration_secs":)");
    const std::string wav = bytes(sessions() / (id + ".wav"));
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return 0;
    std::uint32_t header = 0;
    std::memcpy(&header, wav.data() + 40, 4);
    EXPECT_EQ(header, wav.size() - 44) << "the header tells the samples on disk";
    const double audio = double(wav.size() - 44) / 32000;
    // The analysis runs up to one frame behind the recording's last whole chunk.
    EXPECT_NEAR(duration, audio, 0.1) << record.substr(0, 200);
    return audio;
  }

  static std::string bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static double number_after(const std::string& text, const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
  }
  // Seconds of audio the recording holds on disk so far.
  double recorded_so_far() const {
    for (const auto& name : session_files())
      if (name.ends_with(".wav")) {
        std::error_code ec;
        const auto size = fs::file_size(sessions() / name, ec);
        return ec || size < 44 ? 0 : double(size - 44) / 32000;
      }
    return 0;
  }

  IsolatedEnv isolated_;
  PulseDaemon pulse_;
  fs::path mic_fifo_;
  std::unique_ptr<FifoFeeder> feeder_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<Child> app_;
};

TEST_F(ExitWhileListening, QuitSavesTheRunningSessionAndEndsWithStatusZero) {
  start("quit");
  EXPECT_EQ(probe_line(), R"(listening {"device":"Test Microphone","transcribing":false})");
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  saved_whole();
}

TEST_F(ExitWhileListening, RestartSavesTheRunningSessionAndStartsTheProgramOnceThisOneEnded) {
  start("restart");
  EXPECT_EQ(probe_line(), R"(listening {"device":"Test Microphone","transcribing":false})");
  const pid_t first = app_->pid();
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  saved_whole();
  // The new program writes to the same output; with the order taken it quits at once.
  EXPECT_TRUE(app_->wait_for(
      [](const std::string& l) { return l.find("exit-probe: no order") != std::string::npos; }));
  std::vector<pid_t> again;
  eventually([&] { return !(again = adopted(kProbeName)).empty(); });
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0], first);
  EXPECT_EQ(exit_status(again[0], kHangLimit), 0);
}

// Logout, shutdown, kill, Ctrl-C: the session is saved with all it had heard, then the signal's
// own default action ends the program, so that its sender sees it end by that signal.
TEST_F(ExitWhileListening, ASignalSavesTheRunningSessionAndEndsTheProgramByIt) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(sessions());
    feeder_ = std::make_unique<FifoFeeder>(mic_fifo_, tone_bytes(30));
    start("listen");
    EXPECT_EQ(probe_line(), R"(listening {"device":"Test Microphone","transcribing":false})");
    ASSERT_TRUE(eventually([&] { return recorded_so_far() >= 2; }));
    const double before = recorded_so_far();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(app_->pid(), sig), 0);
    EXPECT_EQ(app_->wait_exit(kHangLimit), 128 + sig);
    const auto took = std::chrono::steady_clock::now() - sent;
    const double kept = saved_whole();
    EXPECT_GE(kept, before) << "all that was recorded when the signal came";
    std::printf(
        "%s: %.2f s of audio saved (%.2f s recorded at the signal), ended %lld ms after it\n",
        strsignal(sig), kept, before,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

TEST_F(ExitWhileListening, ASecondStartHandsOverToTheFirstAndEndsWithStatusZero) {
  fs::create_directories(app_folder());
  std::ofstream(app_folder() / "settings.json") << R"({"keep_recordings":false})";
  start("stay");
  bool staying = false, listening = false;
  ASSERT_TRUE(app_->wait_for([&](const std::string& l) {
    staying |= l.find("exit-probe: staying") != std::string::npos;
    listening |= l.find("exit-probe: main listens") != std::string::npos;
    return staying && listening;
  }));
  const auto settings_time = fs::last_write_time(app_folder() / "settings.json");
  std::vector<std::string> folder_before;
  for (const auto& e : fs::recursive_directory_iterator(app_folder()))
    folder_before.push_back(e.path().string());
  std::sort(folder_before.begin(), folder_before.end());

  const auto began = std::chrono::steady_clock::now();
  Child second({LIRRA_EXIT_PROBE},
               isolated_.env({"DISPLAY=" + xvfb_->display(), "LIRRA_SHELL_TRACE=1"}),
               /*with_stderr=*/true);
  EXPECT_EQ(second.wait_exit(kHangLimit), 0);
  const auto took = std::chrono::steady_clock::now() - began;
  while (second.read_line(std::chrono::milliseconds(100))) {
  }
  EXPECT_TRUE(second.seen().empty()) << "no window, no page: " << second.seen().front();
  // The first shows its main window on the history (the event follows the show and the focus).
  EXPECT_EQ(probe_line(), R"(lirra://navigate {"view":"history","id":null})");
  EXPECT_EQ(bytes(app_folder() / "settings.json"), R"({"keep_recordings":false})");
  EXPECT_EQ(fs::last_write_time(app_folder() / "settings.json"), settings_time);
  std::vector<std::string> folder_after;
  for (const auto& e : fs::recursive_directory_iterator(app_folder()))
    folder_after.push_back(e.path().string());
  std::sort(folder_after.begin(), folder_after.end());
  EXPECT_EQ(folder_after, folder_before) << "the second start made nothing";
  std::printf(
      "second start: handed over and ended in %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace lirra::testing
