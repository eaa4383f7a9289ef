// The Range header read as HTTP says: what the media stream answers for headers that the pages'
// fetches never send but anything could.
#include "shell/byte_range.h"

#include <gtest/gtest.h>

namespace lirra::shell {
namespace {

TEST(ShellByteRange, OddHeadersFallBackToTheWholeFileOrAreUnsatisfiable) {
  using K = ByteRange::Kind;
  struct Case {
    const char* header;
    std::uint64_t size;
    K kind;
    std::uint64_t first = 0, last = 0;
  };
  const Case cases[] = {
      {"", 100, K::Whole},
      {"items=0-9", 100, K::Whole},
      {"bytes=0-9,20-29", 100, K::Whole},  // several ranges: the whole file is a valid answer
      {"bytes=9-0", 100, K::Whole},
      {"bytes=a-9", 100, K::Whole},
      {"bytes=-", 100, K::Whole},
      {"bytes= 10 - 19 ", 100, K::Partial, 10, 19},
      {"bytes=-0", 100, K::Unsatisfiable},
      {"bytes=-500", 100, K::Partial, 0, 99},
      {"bytes=0-", 0, K::Unsatisfiable},
      {"bytes=99999999999999999999-", 100, K::Unsatisfiable},
      {"bytes=0-99999999999999999999", 100, K::Partial, 0, 99},
  };
  for (const auto& c : cases) {
    const ByteRange r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == K::Partial) {
      EXPECT_EQ(std::pair(r.first, r.last), std::pair(c.first, c.last)) << c.header;
    }
  }
}

}  // namespace
}  // namespace lirra::shell
