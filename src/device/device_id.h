// The device identifier: SHA-256 of a fixed label, ":" and the machine's id, as 64 lower-case hex
// digits. Computed at most once per process; none when the machine id cannot be had.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lirra {

// Fixed for good: changing it gives every computer a new identifier.
inline constexpr std::string_view kDeviceIdLabel = "lirra-device-v1";

// The identifier from the raw text that holds the machine id (the last white-space separated
// piece, trimmed, at least 8 bytes); none otherwise.
std::optional<std::string> device_id_from_text(std::string_view source_text);

std::optional<std::string> compute_device_id();

// The process-wide cached answer; the first caller computes it, a none is cached too.
const std::optional<std::string>& device_id();

}  // namespace lirra
