// Number forms of the report's texts.
#pragma once

#include <cstdint>
#include <string>

namespace lirra::insights {

// "mm:ss" of a session moment: clamped at 0, truncated to whole seconds, minutes past 59 kept
// ("62:05").
std::string clock_label(double t);

// Exactly one decimal, rounded from the exact binary value with ties to even ("3.0", "0.2" for
// 0.25).
std::string one_decimal(double v);

// A non-negative float truncated to a whole number, saturating instead of overflowing.
std::uint64_t saturating_whole(double v);

}  // namespace lirra::insights
