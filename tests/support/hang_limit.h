// How long a test waits for something that must happen before it calls it a hang. It bounds a
// hang and measures no speed: a loaded 2-core machine running the sanitizer builds stays well
// inside it (the ctest limit of each test, 1500 s, stays above it).
#pragma once

#include <chrono>
#include <thread>

namespace lirra::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::chrono::seconds kHangLimit{300};  // sanitizers slow everything severalfold
#else
inline constexpr std::chrono::seconds kHangLimit{120};
#endif

// True once done() holds, polling it, or false after limit.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = kHangLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lirra::testing
