// Loading and saving one session's record file.
#pragma once

#include <string_view>

#include "runtime/result.h"
#include "store/record.h"

namespace lirra {

// "Session not found." when the file cannot be read; the reader's error text when it is not a
// record. id is set to the requested identifier and has_audio to whether the recording exists.
Result<Record> load_record(std::string_view id);

// Writes the record whole, exactly as held (id and has_audio included).
Result<void> save_record(const Record& record);

}  // namespace lirra
