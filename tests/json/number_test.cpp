#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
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
  const char* fixed[] = {"0.1",
                         "-0.0",
                         "0.05",
                         "123.456",
                         "9007199254740993.0",
                         "1.7976931348623157",
                         "0.3000000000000000444",
                         "4503599627370497.5",
                         "-12.5",
                         "1e5",
                         "2.5E-3",
                         "0.000000000000000000000000001",
                         "123456789012345678901234567890.5"};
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

// Any JSON number is accepted in a float field: one too small for the field reads as zero with
// its sign, whether the smallness comes from a negative exponent, from leading zeros, or from both
// against a positive exponent. Only a magnitude beyond the 64-bit range is refused.
TEST(JsonNumbers, TinyMagnitudesReadAsSignedZero) {
  const std::string z330(330, '0');
  const std::string z400(400, '0');
  struct Case {
    std::string text;
    std::optional<double> f64;  // none: "number out of range"
    float f32;
  };
  const Case cases[] = {
      {"0." + z330 + "1", 0.0, 0.0f},
      {"-0." + z330 + "1", -0.0, -0.0f},
      {"0." + z400 + "1e10", 0.0, 0.0f},
      {"-0." + z400 + "1E+70", -0.0, -0.0f},
      {"0." + z330 + "1e330", 0.1, 0.1f},
      {"1e-400", 0.0, 0.0f},
      {"-1e-99999999999999999999999", -0.0, -0.0f},
      {"2e-324", 0.0, 0.0f},
      {"4.9e-324", 4.9e-324, 0.0f},
      {"1e-46", 1e-46, 0.0f},
      {"-1e-46", -1e-46, -0.0f},
      {"0e99999999999999999999", 0.0, 0.0f},
      {"1" + z400 + "e-100", 1e300, INFINITY},
      {"1" + z400 + "e-10", std::nullopt, 0},
      {"-1" + z400, std::nullopt, 0},
      {"1e400", std::nullopt, 0},
      {"1e99999999999999999999999", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(0, 6) + "..." + c.text.substr(c.text.size() - 6)
                                    : c.text);
    Reader r64(c.text);
    double d = 42;
    Reader r32(c.text);
    float f = 42;
    if (!c.f64) {
      EXPECT_FALSE(r64.read_f64(d));
      EXPECT_EQ(r64.error().rfind("number out of range at line 1 column ", 0), 0u) << r64.error();
      EXPECT_FALSE(r32.read_f32(f));
      continue;
    }
    EXPECT_TRUE(r64.read_f64(d) && r64.finish()) << r64.error();
    EXPECT_TRUE(same_bits(d, *c.f64)) << d;
    EXPECT_TRUE(r32.read_f32(f) && r32.finish()) << r32.error();
    EXPECT_EQ(std::memcmp(&f, &c.f32, sizeof f), 0) << f;
    // A skipped member reads the same number.
    const std::string list = "[" + c.text + "]";
    Reader skip(list);
    EXPECT_TRUE(skip.skip_value() && skip.finish()) << skip.error();
  }
}

}  // namespace
}  // namespace lirra::json
