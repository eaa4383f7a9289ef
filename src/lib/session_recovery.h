// What a crash leaves of a running session, made into its record at the next start, before the
// history loads: every leftover checkpoint of the sessions folder becomes a normal saved record
// with its recording (mended to its whole chunks), and the leftover goes. A damaged leftover gives
// what it holds; a leftover that cannot be saved now stays for the next start; a leftover another
// running instance still writes is left alone. Nothing here stops the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/result.h"
#include "store/checkpoint.h"
#include "store/record.h"

namespace lirra {

// The record a checkpoint rebuilds, as the stop would have built it from the same state. The
// session clock reaches at least the end of the recording's samples.
Record record_from_checkpoint(std::string_view id, const Checkpoint& checkpoint,
                              std::uint32_t recording_samples, bool has_audio);

// One leftover of the sessions folder: true once its record is saved and the leftover gone, false
// when another instance holds it; the system's text when the record cannot be saved.
Result<bool> recover_session(std::string_view id);

// Every leftover of the sessions folder; answers how many became records.
std::size_t recover_sessions();

}  // namespace lirra
