// How long a test waits for something that must happen before it calls it a hang. It bounds a
// hang and measures no speed: a loaded 2-core machine running the sanitizer builds stays well
// inside it.
#pragma once

#include <chrono>

namespace lirra::testing {

inline constexpr std::chrono::seconds kHangLimit{120};

}  // namespace lirra::testing
