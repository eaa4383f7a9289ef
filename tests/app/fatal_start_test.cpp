// The program started where it cannot run: it says why and ends with a plain failure status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "shell/support/child.h"
#include "support/hang_limit.h"
#include "support/isolated_env.h"
#include "support/temp_data_home.h"

namespace lirra::testing {
namespace {

class FatalStart : public TempDataHome {};

TEST_F(FatalStart, WithoutADisplayTheProgramPrintsTheFatalTextAndExitsWithStatusOne) {
  // No display of any kind: no X server, no Wayland socket in the private runtime folder.
  IsolatedEnv isolated;
  Child app({LIRRA_APP}, isolated.env({"DISPLAY"}), /*with_stderr=*/true);
  std::string output;
  while (auto line = app.read_line(kHangLimit)) output += *line + "\n";
  // A signal shows as 128 + its number (134 for an abort).
  EXPECT_EQ(app.wait_exit(kHangLimit), 1) << output;
  // The standard panic message, and nothing after it (diagnostics of the start may come before).
  const auto& lines = app.seen();
  const auto panicked = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("thread 'main' panicked at ");
  });
  ASSERT_EQ(lines.end() - panicked, 2) << output;
  EXPECT_EQ(panicked[1],
            "error while running lirra application: Failed to setup app: cannot open the display");
}

}  // namespace
}  // namespace lirra::testing
