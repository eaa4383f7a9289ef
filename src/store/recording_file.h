// Opening a session's recording for streaming: the identifier checked as every session path is,
// and one text for a recording that is not there.
#pragma once

#include <string_view>

#include "runtime/fd.h"
#include "runtime/result.h"

namespace lirra {

inline constexpr std::string_view kNoRecording = "No recording for this session.";

// "Invalid session id." for a bad identifier; kNoRecording when no regular file can be opened.
Result<Fd> open_recording(std::string_view id);

}  // namespace lirra
