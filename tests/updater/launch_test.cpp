/*
 * Checks that installer_file_name keeps only the last path segment of a download address, after
 * dropping any query and fragment. For a dot-led, empty, percent-encoded or space-bearing segment
 * it falls back to lirra-installer.
 */
#include "updater/launch.h"

#include <gtest/gtest.h>

namespace lirra::updater {
namespace {

TEST(InstallerFileName, TheManifestCannotChooseWhereTheFileLands) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"https://h/downloads/lirra-0.2.0_x86-64.run", "lirra-0.2.0_x86-64.run"},
      {"https://h/lirra.run?token=a/b#part", "lirra.run"},
      {"https://h/a/../../etc/passwd", "passwd"},
      {"https://h/a/..", "lirra-installer"},
      {"https://h/.bashrc", "lirra-installer"},
      {"https://h/downloads/", "lirra-installer"},
      {"https://h/lirra%2F..%2Fx", "lirra-installer"},
      {"https://h/lirra run", "lirra-installer"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.url), c.name) << c.url;
}

}  // namespace
}  // namespace lirra::updater
