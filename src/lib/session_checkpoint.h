// The running session's checkpoint: when it is written and what goes into it. A thread of its own
// writes one every `period` (5 s) while the session runs, and stop_session writes the last one
// before it saves the record; each carries the frames and words that are new since the one before,
// the session clock and the recording's samples, whose header it first makes true. A checkpoint
// that cannot be written is told once to the user ("lirra://error"); the session goes on and the
// next checkpoint carries the news again.
//
// SavesPending keeps a stopped session whose save failed: it tries again every `period` until the
// record is saved (then the checkpoint goes and "lirra://sessions-changed" is sent), or until the
// user has removed the session's files. A process that ends meanwhile leaves the checkpoint, which
// the next start turns into the record.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/wav_writer.h"
#include "live/live_state.h"
#include "runtime/app_handle.h"
#include "runtime/result.h"
#include "store/checkpoint_files.h"
#include "store/record.h"

namespace lirra {

inline constexpr std::chrono::milliseconds kCheckpointPeriod{5000};

class SessionCheckpoint {
 public:
  // The session's first checkpoint, before anything else of it exists: the system's text when the
  // session could not be kept at all, the text of EEXIST when the identifier is taken.
  static Result<std::shared_ptr<SessionCheckpoint>> start(
      const std::string& id, bool transcribed, SharedLiveState live, std::shared_ptr<AppHandle> app,
      std::chrono::steady_clock::duration period = kCheckpointPeriod);

  SessionCheckpoint(CheckpointWriter writer, SharedLiveState live, std::shared_ptr<AppHandle> app,
                    std::chrono::steady_clock::duration period);
  ~SessionCheckpoint();
  SessionCheckpoint(const SessionCheckpoint&) = delete;
  SessionCheckpoint& operator=(const SessionCheckpoint&) = delete;

  // The session's identifier, which names its files.
  const std::string& id() const { return writer_.id(); }
  // The recording, once it exists; its samples go into every later checkpoint.
  void attach_recording(RecordingSync recording);
  // Starts the periodic writes.
  void run();
  // Ends them; the last write is the caller's (write()).
  void end_periodic();

  // One checkpoint now. A poisoned LiveState writes nothing: what was written stays for the next
  // start. Once removed, nothing is written.
  Result<void> write();
  // The program's last one, written unless another write holds the checkpoint past `wait` (that
  // one is writing what there is).
  void write_last(std::chrono::steady_clock::duration wait);

  // The samples the recording holds (after its end, those it kept); none without a recording.
  std::optional<std::uint32_t> recorded_samples() const;

  // Whether the checkpoint's files are still there.
  bool exists() const;
  // The session has its record: its checkpoint goes.
  void remove();

 private:
  // One write at a time: the periodic one, the stop's and the program's last.
  mutable std::mutex write_mu_;
  Result<void> write_locked();
  CheckpointWriter writer_;
  std::optional<RecordingSync> recording_;
  SharedLiveState live_;
  std::shared_ptr<AppHandle> app_;
  std::chrono::steady_clock::duration period_;
  bool failing_ = false;  // the last write failed and the user was told
  bool wrote_ = false;
  bool removed_ = false;
  std::uint32_t last_samples_ = 0;

  std::mutex loop_mu_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread loop_;
};

class SavesPending {
 public:
  explicit SavesPending(std::chrono::steady_clock::duration period = kCheckpointPeriod)
      : period_(period) {}
  ~SavesPending();
  SavesPending(const SavesPending&) = delete;
  SavesPending& operator=(const SavesPending&) = delete;

  void add(Record record, std::shared_ptr<SessionCheckpoint> checkpoint,
           std::shared_ptr<AppHandle> app);
  std::size_t size() const;
  void set_period(std::chrono::steady_clock::duration period);

 private:
  struct Pending {
    Record record;
    std::shared_ptr<SessionCheckpoint> checkpoint;
    std::shared_ptr<AppHandle> app;
  };
  void loop();

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Pending> pending_;
  std::chrono::steady_clock::duration period_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace lirra
