// The precise UTC wall clock in 100 ns ticks since 1 January 1601 (the unit the session start and
// retention arithmetic is stated in), and file modification times on the same scale.
#pragma once

#include <cstdint>
#include <ctime>

namespace lirra::platform {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
inline constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ULL;
inline constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

std::uint64_t ticks_from_timespec(const std::timespec& ts);
std::uint64_t precise_utc_ticks();
std::uint64_t unix_seconds_now();

}  // namespace lirra::platform
