// One program per data folder: the lock and its hand-over socket, as two starts meet them (two
// locks of one process conflict as two processes' do), a holder killed with kill -9, a holder
// that is ending, a peer of another user and a message that is not the hand-over.
#include "lib/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "support/hang_limit.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Answer = InstanceLock::Answer;
using testing::kHangLimit;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lirra-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::optional<InstanceLock> take(const fs::path& folder,
                                   std::chrono::milliseconds wait = kHangLimit) {
    auto taken = InstanceLock::take_or_hand_over(folder, wait);
    EXPECT_TRUE(taken.ok()) << taken.error();
    return taken ? std::move(*taken) : std::nullopt;
  }
  // The holder's answer to a raw peer that sends `message`: what came back before the end; none
  // when the peer could not connect.
  std::optional<std::string> raw_exchange(const std::string& message) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, (folder_ / kInstanceSocketName).c_str());
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return std::nullopt;
    }
    std::string got;
    if (::send(s, message.data(), message.size(), MSG_NOSIGNAL) > 0) {
      ::shutdown(s, SHUT_WR);
      char buf[64];
      for (ssize_t n; (n = ::read(s, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    }
    ::close(s);
    return got;
  }

  // Serves the hand-over as a running program does, counting the hand-overs.
  void serve_counting(InstanceLock& lock) {
    lock.serve([this] {
      ++hand_overs_;
      return Answer::taken;
    });
  }

  fs::path folder_;
  std::atomic<int> hand_overs_{0};
};

TEST_F(InstanceLockTest, ALaterStartHandsOverToTheHolderAndEnds) {
  // Also where the folder's path is too long for a socket address.
  const fs::path deep = folder_ / std::string(120, 'd');
  fs::create_directories(deep);
  for (const fs::path& folder : {folder_, deep}) {
    SCOPED_TRACE(folder.string().size());
    auto first = take(folder);
    ASSERT_TRUE(first);
    hand_overs_ = 0;
    serve_counting(*first);
    EXPECT_FALSE(take(folder)) << "handed over";
    EXPECT_FALSE(take(folder));
    EXPECT_EQ(hand_overs_.load(), 2);
  }
}

TEST_F(InstanceLockTest, OnlyTheHandOverMessageIsAnswered) {
  auto first = take(folder_);
  ASSERT_TRUE(first);
  serve_counting(*first);
  const std::string refused[] = {"hello\n", "lirra: show the history", "GET / HTTP/1.0\r\n\r\n",
                                 std::string(300, 'x')};
  for (const std::string& message : refused) EXPECT_EQ(raw_exchange(message), "") << message;
  EXPECT_EQ(raw_exchange("lirra: show the history\n"), "taken\n");
  EXPECT_EQ(hand_overs_.load(), 1);
}

TEST_F(InstanceLockTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto first = take(folder_);
  ASSERT_TRUE(first);
  serve_counting(*first);
  // The folder is private; here it lets the other user reach the socket, so that only the peer's
  // credentials stand in the way.
  ::chmod(folder_.c_str(), 0711);
  ::chmod((folder_ / kInstanceSocketName).c_str(), 0777);
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    const auto answer = raw_exchange("lirra: show the history\n");
    _exit(!answer ? 3 : answer->empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no answer to another user";
  EXPECT_EQ(hand_overs_.load(), 0);
}

TEST_F(InstanceLockTest, AHolderKilledWithKillNineBlocksNothing) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto held = InstanceLock::take_or_hand_over(folder_, 1s);
    if (!held || !*held) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(fs::exists(folder_ / kInstanceSocketName));
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // Its lock went with it; its socket is still there, and taken over.
  auto next = take(folder_);
  ASSERT_TRUE(next);
  next->serve([] { return Answer::taken; });
  EXPECT_FALSE(take(folder_)) << "the new holder answers on the socket";
}

TEST_F(InstanceLockTest, ALaterStartWaitsForAnEndingHolderAndGoesOnAsTheFirst) {
  std::optional<InstanceLock> first = take(folder_);
  ASSERT_TRUE(first);
  std::atomic<bool> asked{false};
  first->serve([&] {
    asked = true;
    return Answer::ending;
  });
  std::thread ends([&] {
    while (!asked) std::this_thread::sleep_for(5ms);
    first.reset();  // the holder has ended
  });
  EXPECT_TRUE(take(folder_)) << "the lock, once the holder let go of it";
  ends.join();
}

TEST_F(InstanceLockTest, AHolderThatNeitherAnswersNorEndsIsGivenUpOnWithAText) {
  struct Case {
    const char* what;
    std::optional<Answer> answer;  // none: it does not serve
    const char* says;
  };
  const Case cases[] = {
      {"silent", std::nullopt, " and does not answer"},
      {"ending for ever", Answer::ending, " and did not end in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = take(folder_);
    ASSERT_TRUE(first);
    if (c.answer) first->serve([a = *c.answer] { return a; });
    auto later = InstanceLock::take_or_hand_over(folder_, 300ms);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), "Lirra is already running for " + folder_.string() + c.says);
  }
}

TEST_F(InstanceLockTest, AFolderWhereNoLockCanBeMadeStillStarts) {
  fs::create_directory(folder_ / kInstanceLockName);
  auto first = take(folder_);
  EXPECT_TRUE(first);
  EXPECT_TRUE(take(folder_)) << "no lock to share: each start runs";
}

}  // namespace
}  // namespace lirra
