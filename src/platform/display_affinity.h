// Excluding a window from screen capture. X11 and Wayland offer no such control, so on Linux the
// request always reports failure and callers print their diagnostic.
#pragma once

#include <cstdint>

namespace lirra::platform {

inline constexpr std::uint32_t kAffinityNone = 0x0;
inline constexpr std::uint32_t kAffinityExcludeFromCapture = 0x11;

bool set_window_display_affinity(std::uintptr_t native_handle, std::uint32_t affinity);

}  // namespace lirra::platform
