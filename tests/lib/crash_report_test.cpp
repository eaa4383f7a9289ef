/*
 * Checks the crash report written by the panic hook into the app folder, using a temporary data
 * home as the fixture. One test fixes the text format. Another shows that install_crash_hook
 * writes the report and then calls the hook that was there before. A third has eight threads panic
 * at once and expects the file to hold exactly one whole message. The last shows that a write cut
 * short by a file-size limit leaves the older report and no stray file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <barrier>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "lib/crash_report.h"
#include "store/files.h"
#include "support/bounded_child.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using CrashReport = testing::TempDataHome;

// The text is "panicked at file:line:column:", then the message, then "at file:line". With an
// empty message, the trailing colon and the message line are left out. The fifth field does not
// appear in the text.
TEST_F(CrashReport, TextFormWithAndWithoutMessage) {
  EXPECT_EQ(crash_report_text({"boom", "src/lib/setup.cpp", 12, 5, "main"}),
            "panicked at src/lib/setup.cpp:12:5:\nboom\nat src/lib/setup.cpp:12");
  EXPECT_EQ(crash_report_text({"", "F", 12, 5, "main"}), "panicked at F:12:5\nat F:12");
}

// The previous hook counts its calls, which shows the crash hook passes each panic on to it.
TEST_F(CrashReport, HookWritesLatestReportThenCallsPreviousHook) {
  int previous_calls = 0;
  auto saved = set_panic_hook([&](const PanicInfo&) { ++previous_calls; });
  install_crash_hook();

  // Each fault runs on its own thread inside run_guarded, so the panic ends only that thread.
  auto fail = [](const char* message) {
    std::thread([message] { run_guarded([message] { panic(message); }); }).join();
  };
  // Without the app folder nothing is written and the folder is not created, but the previous hook
  // still runs.
  fail("before the folder exists");
  EXPECT_FALSE(fs::exists(app_folder() / "last-crash.txt")) << "the folder is not created";
  EXPECT_EQ(previous_calls, 1);

  fs::create_directories(app_folder());
  fail("first\nsecond line");
  fail("two lines\nof text");
  set_panic_hook(saved);

  const auto text = read_whole_file(app_folder() / "last-crash.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("panicked at ", 0), 0u) << *text;
  EXPECT_NE(text->find(":\ntwo lines\nof text\nat "), std::string::npos) << *text;
  // The second report replaces the first rather than being added after it.
  EXPECT_EQ(text->find("first"), std::string::npos) << "only the latest report stays";
  EXPECT_NE(text->find("crash_report_test.cpp:"), std::string::npos) << "the location of the fault";
  EXPECT_EQ(previous_calls, 3);
}

// Faults on several threads at once: every report is long enough that writes of several would
// interleave, and they differ in length so that a shorter one over a longer one would show.
TEST_F(CrashReport, ConcurrentFaultsLeaveOneWholeReport) {
  fs::create_directories(app_folder());
  auto saved = set_panic_hook([](const PanicInfo&) {});
  install_crash_hook();
  // The messages are 200000 + 30000 × i bytes long, with a different letter for each thread. A mix
  // of two reports, or a shorter one written over a longer one, would not match any single
  // message.
  constexpr int kThreads = 8;
  std::set<std::string> messages;
  for (int i = 0; i < kThreads; ++i)
    messages.insert(std::string(200000 + 30000 * i, static_cast<char>('a' + i)));
  for (int round = 0; round < 10; ++round) {
    // The barrier releases all eight threads together so that their panics overlap.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (const std::string& m : messages)
      threads.emplace_back([&start, &m] {
        start.arrive_and_wait();
        run_guarded([&] { panic(m); });
      });
    for (auto& t : threads) t.join();
    const std::string text = read_whole_file(app_folder() / "last-crash.txt").value_or("");
    // The message is the text between the first ":\n" and the last "\nat ". It must equal exactly
    // one of the originals.
    const std::size_t colon = text.find(":\n");
    const std::size_t at = text.rfind("\nat ");
    ASSERT_TRUE(colon != std::string::npos && at != std::string::npos && colon < at)
        << "round " << round << ": " << text.substr(0, 80);
    EXPECT_EQ(messages.count(text.substr(colon + 2, at - colon - 2)), 1u)
        << "round " << round << ": not one whole report";
  }
  set_panic_hook(saved);
  // The report file is readable and writable only by its owner.
  EXPECT_EQ(fs::status(app_folder() / "last-crash.txt").permissions(), fs::perms(0600));
}

// A report cut off by a file-size limit (as by a full disk) leaves the older whole one in place.
TEST_F(CrashReport, FailedWriteKeepsTheOlderReport) {
  fs::create_directories(app_folder());
  const PanicInfo older{"the older fault", "F", 1, 2, "main"};
  write_crash_report(older);
  const std::string older_text = crash_report_text(older);
  ASSERT_EQ(read_whole_file(app_folder() / "last-crash.txt"), older_text);

  // Ignoring SIGXFSZ makes writing past the limit fail with EFBIG instead of ending the process.
  // The limit is 16 bytes, so the 4096-byte report cannot be written. A failed setrlimit returns
  // "<no limit>", which makes the check below fail.
  const std::string answer = testing::in_bounded_child([] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{16, 16};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("<no limit>");
    write_crash_report({std::string(4096, 'x'), "F", 3, 4, "worker"});
    return std::string("written");
  });
  EXPECT_EQ(answer, "written");
  // The file still holds the older text, and only that one file is left in the folder.
  EXPECT_EQ(read_whole_file(app_folder() / "last-crash.txt"), older_text);
  for (const auto& e : fs::directory_iterator(app_folder()))
    EXPECT_EQ(e.path().filename(), "last-crash.txt") << "no temporary file stays";
}

}  // namespace
}  // namespace lirra
