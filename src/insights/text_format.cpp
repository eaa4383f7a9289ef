/*
 * Number-to-text helpers for report wording: clock_label builds on saturating_whole, and
 * one_decimal formats through to_chars.
 */
#include "insights/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace lirra::insights {
namespace {

void append_two_digits(std::string& out, std::uint64_t v) {
  // Pads to at least two digits; minutes of 100 or more keep all their digits.
  if (v < 10) out += '0';
  out += std::to_string(v);
}

}  // namespace

std::uint64_t saturating_whole(double v) {
  if (!(v > 0)) return 0;
  // Values of 2^64 and above, infinity included, saturate; NaN and negatives were already turned
  // to 0 by the negated test.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(v);
}

std::string clock_label(double t) {
  const std::uint64_t s = saturating_whole(t);
  std::string out;
  append_two_digits(out, s / 60);
  out += ':';
  append_two_digits(out, s % 60);
  return out;
}

std::string one_decimal(double v) {
  char buf[400];  // the longest double in fixed notation has 309 integer digits
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, res.ptr);
}

}  // namespace lirra::insights
