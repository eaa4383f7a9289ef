// What a crash leaves of a running session, made into its record at the next start, before the
// history loads: every leftover checkpoint of the sessions folder becomes a normal saved record
// with its recording (mended to its whole chunks, its modification time kept), and the leftover
// goes. A damaged leftover gives what it holds; one that holds nothing of a session is removed;
// a leftover that cannot be saved now stays for the next start; a leftover another running
// instance still writes is left alone. No session is dropped: a leftover whose identifier's record
// is another session becomes a record of its own beside it. Nothing here stops the start.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "runtime/result.h"
#include "store/checkpoint.h"
#include "store/record.h"

namespace lirra {

// The record a checkpoint rebuilds, as the stop would have built it from the same state. The
// session clock reaches at least the end of the recording's samples.
Record record_from_checkpoint(std::string_view id, const Checkpoint& checkpoint,
                              std::uint32_t recording_samples, bool has_audio);

// Whether two records are of one session: the same start, length and words (a title given since
// does not count).
bool same_session(const Record& a, const Record& b);

// What the sessions folder holds where a leftover's record goes.
struct SavedRecord {
  bool present = false;          // an entry of any kind has the record's name
  std::optional<Record> record;  // what it holds, when it is a regular file that loads
};

enum class LeftoverFate {
  Remove,      // nothing of a session in it, or its session is already saved whole
  SaveHere,    // its record goes under its own identifier
  SaveBeside,  // something else has its record's name: its record goes under a free identifier
};

// holds_session: a whole head or journal block, or audio of its own; rebuilt: its record.
LeftoverFate leftover_fate(bool holds_session, const Record& rebuilt, const SavedRecord& saved);

// One leftover of the sessions folder: true once it is dealt with (its record saved, or nothing to
// save) and the leftover gone, false when another instance holds it; the system's text when the
// record cannot be saved.
Result<bool> recover_session(std::string_view id);

// Every leftover of the sessions folder; answers how many were dealt with.
std::size_t recover_sessions();

// The start's recovery, on a thread of its own so that the windows show without waiting for it:
// what needs the sessions folder as the recovery leaves it waits for its end.
class StartRecovery {
 public:
  StartRecovery() = default;
  ~StartRecovery();
  StartRecovery(const StartRecovery&) = delete;
  StartRecovery& operator=(const StartRecovery&) = delete;

  // Runs job (guarded: a panic in it ends only the job). Called once.
  void start(std::function<void()> job);
  // Returns once the job has ended; at once when none was started.
  void wait();

 private:
  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace lirra
