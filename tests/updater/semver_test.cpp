/*
 * Tests parse_semver and compare_semver on Semantic Versioning precedence and syntax; each refusal
 * quotes the refused text.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace lirra::updater {
namespace {

// Maps any comparison result onto -1, 0 or 1 so the cases can state signs. It returns 99 on a
// parse failure, which no case expects.
int order(const char* a, const char* b) {
  auto va = parse_semver(a);
  auto vb = parse_semver(b);
  EXPECT_TRUE(va && vb) << a << " / " << b;
  if (!va || !vb) return 99;
  const auto c = compare_semver(*va, *vb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(SemVer, PrecedenceFollowsTheSemanticVersioningRules) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // The last pair sits at the top of the 64-bit unsigned range, 2^64 - 1. Even there the major
  // numbers still compare correctly.
  const Case cases[] = {
      {"0.2.0", "0.1.2", 1},
      {"0.1.2", "0.1.2", 0},
      {"0.1.1", "0.1.2", -1},
      {"0.1.10", "0.1.9", 1},  // numeric, not textual
      {"1.0.0", "0.99.99", 1},
      {"0.1.3-alpha", "0.1.2", 1},
      {"0.1.2-rc.1", "0.1.2", -1},  // a pre-release ranks below its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-Beta", "1.0.0-alpha", -1},  // ASCII order: upper case first
      {"1.0.0-a-b", "1.0.0-a", 1},
      {"0.1.2+build.7", "0.1.2", 0},  // build metadata takes no part
      {"0.1.2+b", "0.1.2+a", 0},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, so each case also checks antisymmetry.
    EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, RefusesWhatIsNotASemanticVersion) {
  // 18446744073709551616 is 2^64, one past the largest major number the previous test accepts.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03",
                           "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b",
                           " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.x", "18446744073709551616.0.0"}) {
    auto v = parse_semver(text);
    ASSERT_FALSE(v) << '"' << text << '"';
    EXPECT_EQ(v.error(), "invalid semantic version `" + std::string(text) + "`");
  }
  // Leading zeros are allowed in build metadata and in alphanumeric pre-release parts.
  for (const char* text : {"1.2.3+001", "1.2.3-0a", "1.2.3-0", "0.0.0"})
    EXPECT_TRUE(parse_semver(text)) << text;
}

}  // namespace
}  // namespace lirra::updater
