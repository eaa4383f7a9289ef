#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "lib/crash_report.h"
#include "store/files.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using CrashReport = testing::TempDataHome;

TEST_F(CrashReport, TextFormWithAndWithoutMessage) {
  EXPECT_EQ(crash_report_text({"boom", "src/lib/setup.cpp", 12, 5, "main"}),
            "panicked at src/lib/setup.cpp:12:5:\nboom\nat src/lib/setup.cpp:12");
  EXPECT_EQ(crash_report_text({"", "F", 12, 5, "main"}), "panicked at F:12:5\nat F:12");
}

TEST_F(CrashReport, HookWritesLatestReportThenCallsPreviousHook) {
  int previous_calls = 0;
  auto saved = set_panic_hook([&](const PanicInfo&) { ++previous_calls; });
  install_crash_hook();

  auto fail = [](const char* message) {
    std::thread([message] { run_guarded([message] { panic(message); }); }).join();
  };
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
  EXPECT_EQ(text->find("first"), std::string::npos) << "only the latest report stays";
  EXPECT_NE(text->find("crash_report_test.cpp:"), std::string::npos) << "the location of the fault";
  EXPECT_EQ(previous_calls, 3);
}

}  // namespace
}  // namespace lirra
