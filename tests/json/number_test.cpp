#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "json/reader.h"

namespace lirra::json {
namespace {

double read_one(const std::string& text) {
  Reader r(text);
  double d = 0;
  EXPECT_TRUE(r.read_f64(d) && r.finish()) << text << ": " << r.error();
  return d;
}

double correctly_rounded(const std::string& text) {
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plain decimals take a shortcut past the general conversion; it must give the same bits.
TEST(JsonNumbers, DecimalsReadCorrectlyRounded) {
  const char* fixed[] = {"0.1",    "-0.0",   "0.05",  "123.456", "9007199254740993.0",
                         "1.7976931348623157", "0.3000000000000000444",
                         "4503599627370497.5", "-12.5", "1e5",     "2.5E-3",
                         "0.000000000000000000000000001", "123456789012345678901234567890.5"};
  for (const char* t : fixed) EXPECT_TRUE(same_bits(read_one(t), correctly_rounded(t))) << t;

  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::string t = rng() % 2 ? "-" : "";
    t += std::to_string(rng() % 100000);
    t += '.';
    for (int k = 0; k < digits; ++k) t += static_cast<char>('0' + rng() % 10);
    ASSERT_TRUE(same_bits(read_one(t), correctly_rounded(t))) << t;
  }
}

}  // namespace
}  // namespace lirra::json
