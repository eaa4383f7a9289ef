// The texts that tell the user, on the overlay's notice card ("lirra://error"), of a fault that
// would otherwise lose part of the session in silence. Each carries the system's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/app_handle.h"

namespace lirra {

inline constexpr std::string_view kErrorEvent = "lirra://error";

std::string checkpoint_failed_notice(const std::string& text);
std::string save_failed_notice(const std::string& text);
std::string recording_not_created_notice(const std::string& text);
std::string recording_stopped_notice(const std::string& text, std::uint32_t kept_samples);
std::string microphone_lost_notice(const std::string& microphone, const std::string& text);
// Each "back" text takes the place of the notice line it mends (the overlay matches them).
std::string microphone_back_notice(const std::string& microphone);
std::string transcript_back_notice();

// Sends one notice ("lirra://error" with the text as its JSON string).
void tell_user(AppHandle& app, std::string_view notice);

}  // namespace lirra
