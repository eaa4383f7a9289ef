/*
 * Tests the dotenv loader. They check which entry forms apply_dotenv_text accepts and the values
 * each yields, and that a variable already set in the process keeps its value. They check that
 * loading stops at the first malformed line, and stops before a value that doubles itself grows
 * past a limit. They also check that find_dotenv returns the nearest parent's regular .env file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "lib/dotenv.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using DotEnv = testing::TempDataHome;

// Maps an absent variable to "<unset>" so that absent and empty values compare apart in the
// expectations.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

TEST_F(DotEnv, EntryFormsAndExistingVariablesWin) {
  // Leftovers from an earlier run in this process would count as existing variables and win over
  // the file.
  for (const char* n : {"LT_A", "LT_B", "LT_C", "LT_D", "LT_E", "LT_F", "LT_G", "LT_H", "LT_I"})
    unsetenv(n);
  setenv("LT_KEEP", "process", 1);
  const std::size_t n = apply_dotenv_text(
      "\xEF\xBB\xBF# comment\n"
      "LT_A=plain value   # trailing comment\n"
      "export LT_B = 'single $LT_A \\n'\n"
      "LT_C=\"double ${LT_A}\\tx\"\n"
      "\n"
      "LT_KEEP=from-file\n"
      "LT_D=$LT_A-sub\n"
      "LT_E=a#b\n"
      "LT_F=\"multi\nline\"\r\n"
      "LT_G=\n"
      "not an entry\n"
      "LT_H=after the bad one\n");
  // Eight entries come before the bad line: A, B, C, KEEP, D, E, F and G. LT_KEEP is counted even
  // though its value is not applied.
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(env("LT_A"), "plain value");
  // Single quotes keep both the dollar sign and the backslash literally.
  EXPECT_EQ(env("LT_B"), "single $LT_A \\n");
  // Double quotes expand ${...} and turn \t into a tab.
  EXPECT_EQ(env("LT_C"), "double plain value\tx");
  EXPECT_EQ(env("LT_KEEP"), "process");
  EXPECT_EQ(env("LT_D"), "plain value-sub");
  // A '#' with no space before it belongs to the value, unlike LT_A's trailing comment.
  EXPECT_EQ(env("LT_E"), "a#b");
  // A quoted value may span lines, and the entry's CRLF ending leaves no carriage return behind.
  EXPECT_EQ(env("LT_F"), "multi\nline");
  EXPECT_EQ(env("LT_G"), "");
  EXPECT_EQ(env("LT_H"), "<unset>") << "loading stops at the first bad entry";
}

TEST_F(DotEnv, AValueDoublingItselfStopsTheLoadingBeforeItOutgrowsTheEnvironment) {
  // An inherited value that is not text is replaced by every line naming the variable.
  setenv("LT_GROW", "\xFF", 1);
  std::string text;
  // Each line doubles the value: 1 byte becomes 131072 bytes (128 KiB) after 17 lines. Forty lines
  // would reach 2^40 bytes unless loading stops.
  for (int i = 0; i < 40; ++i) text += "LT_GROW=$LT_GROW$LT_GROW\n";
  const std::size_t n = apply_dotenv_text(text);
  EXPECT_LT(n, 40u);
  EXPECT_LE(env("LT_GROW").size(), 128u * 1024u);
  unsetenv("LT_GROW");
}

TEST_F(DotEnv, FoundInNearestParentSkippingFolders) {
  const auto deep = root_ / "a" / "b" / "c";
  fs::create_directories(deep / ".env");  // a folder of that name is passed over
  std::ofstream(root_ / "a" / ".env") << "X=1\n";
  std::ofstream(root_ / ".env") << "X=2\n";
  EXPECT_EQ(find_dotenv(deep), root_ / "a" / ".env");
  fs::remove(root_ / "a" / ".env");
  fs::remove(root_ / ".env");
  const auto found = find_dotenv(deep);
  // With both files gone, a .env above root_ may still be found. The test only requires that it is
  // not the folder named .env in deep.
  EXPECT_TRUE(!found || found->parent_path() != deep);
}

}  // namespace
}  // namespace lirra
