/*
 * Keeps a running session's checkpoint on disk and retries failed record saves in the background.
 * Each SessionCheckpoint write appends only the frames and words past what its writer already
 * holds, read from LiveState under its lock. write_mu_ serializes every write and guards the
 * recording handle, while loop_mu_ and wake_ let end_periodic wake and join the thread that run()
 * starts. Callers end the periodic writes before their own final write(), and call remove() once
 * the record is saved, after which no write happens. SavesPending starts its thread on the first
 * add and retries its list once each period.
 */
#include "lib/session_checkpoint.h"

#include <algorithm>

#include "lib/session_files.h"
#include "lib/session_notices.h"
#include "runtime/panic.h"
#include "store/record_store.h"

namespace lirra {

SessionCheckpoint::SessionCheckpoint(CheckpointWriter writer, SharedLiveState live,
                                     std::shared_ptr<AppHandle> app,
                                     std::chrono::steady_clock::duration period)
    : writer_(std::move(writer)), live_(std::move(live)), app_(std::move(app)), period_(period) {}

Result<std::shared_ptr<SessionCheckpoint>> SessionCheckpoint::start(
    const std::string& id, bool transcribed, SharedLiveState live, std::shared_ptr<AppHandle> app,
    std::chrono::steady_clock::duration period) {
  // The writer is created before the object, so a failure such as EEXIST returns with no thread
  // started and nothing to join.
  const std::uint64_t started_at = live->lock()->started_at;
  auto writer = CheckpointWriter::create(id, started_at, transcribed);
  if (!writer) return std::move(writer).take_error();
  return std::make_shared<SessionCheckpoint>(std::move(*writer), std::move(live), std::move(app),
                                             period);
}

// The periodic thread captures this, so it must be joined before the members go; a second
// end_periodic is harmless because the join only happens while joinable.
SessionCheckpoint::~SessionCheckpoint() {
  end_periodic();
}

void SessionCheckpoint::attach_recording(RecordingSync recording) {
  std::lock_guard lock(write_mu_);
  recording_ = std::move(recording);
}

void SessionCheckpoint::run() {
  loop_ = std::thread([this] {
    set_thread_name("checkpoint");
    run_guarded([&] {
      std::unique_lock lock(loop_mu_);
      // The predicate makes wait_for return true only once ended_ is set: each timeout of period_
      // does one write, and an end wakes the thread at once.
      while (!wake_.wait_for(lock, period_, [&] { return ended_; })) {
        // The loop lock is dropped during the write so end_periodic can set ended_ without waiting
        // on the disk.
        lock.unlock();
        (void)write();
        lock.lock();
      }
    });
  });
}

void SessionCheckpoint::end_periodic() {
  {
    std::lock_guard lock(loop_mu_);
    ended_ = true;
  }
  wake_.notify_all();
  if (loop_.joinable()) loop_.join();
}

Result<void> SessionCheckpoint::write() {
  std::lock_guard lock(write_mu_);
  return write_locked();
}

// Polled rather than a timed lock: ThreadSanitizer does not follow the timed one.
void SessionCheckpoint::write_last(std::chrono::steady_clock::duration wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  // With a 1 s wait this retries every 10 ms, about 100 times; if the lock is still held then,
  // nothing is written here.
  std::unique_lock lock(write_mu_, std::try_to_lock);
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)lock.try_lock();
  }
  if (lock.owns_lock()) (void)write_locked();
}

std::optional<std::uint32_t> SessionCheckpoint::recorded_samples() const {
  std::lock_guard lock(write_mu_);
  if (!recording_) return std::nullopt;
  return recording_->sync();
}

Result<void> SessionCheckpoint::write_locked() {
  // Gone with its record: a write now would leave a leftover of a session already saved.
  if (removed_) return ok();
  Result<void> written = ok();
  // An error from renew_if_removed counts as a failed write and goes through the same notice
  // handling below.
  if (auto renewed = writer_.renew_if_removed(); !renewed) {
    written = std::move(renewed).take_error();
  } else {
    // The recording first: the checkpoint never counts samples that are not on the disk.
    const std::uint32_t samples = recording_ ? recording_->sync() : 0;
    std::vector<CheckpointFrame> frames;
    std::vector<Word> words;
    CheckpointWriter::Update update;
    {
      auto live = live_->lock();
      // A poisoned lock returns ok without touching failing_, so no notice is raised.
      if (live.poisoned()) return ok();
      // Only frames past frames_written are copied: with 120 written and 130 live, frames 120 to
      // 129 go out. The min keeps reserve from underflowing when the count exceeds the live list.
      const auto from = static_cast<std::size_t>(writer_.frames_written());
      frames.reserve(live->frames.size() - std::min(from, live->frames.size()));
      for (std::size_t i = from; i < live->frames.size(); ++i) {
        const FramePoint& f = live->frames[i];
        frames.push_back({f.pitch, f.t, f.db, f.speech});
      }
      const auto words_from =
          std::min(static_cast<std::size_t>(writer_.words_written()), live->words.size());
      words.assign(live->words.begin() + static_cast<std::ptrdiff_t>(words_from),
                   live->words.end());
      update.elapsed = live->elapsed;
      update.talk_secs = live->talk_secs;
    }
    // Nothing new (paused, or no audio yet): the last checkpoint holds it all.
    if (frames.empty() && words.empty() && samples == last_samples_ && wrote_ && !failing_)
      return ok();
    update.has_recording = recording_.has_value();
    update.recording_samples = samples;
    update.frames = frames;
    update.words = words;
    written = writer_.write(update);
    if (written) {
      last_samples_ = samples;
      wrote_ = true;
    }
  }
  // The user is told once per run of failures: failing_ stays set until a write succeeds, and the
  // next failure after that is told again.
  if (!written && !failing_) tell_user(*app_, checkpoint_failed_notice(written.error()));
  failing_ = !written;
  return written;
}

bool SessionCheckpoint::exists() const {
  return writer_.exists();
}

void SessionCheckpoint::remove() {
  std::lock_guard lock(write_mu_);
  removed_ = true;
  writer_.remove();
}

SavesPending::~SavesPending() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SavesPending::add(Record record, std::shared_ptr<SessionCheckpoint> checkpoint,
                       std::shared_ptr<AppHandle> app) {
  std::lock_guard lock(mu_);
  pending_.push_back({std::move(record), std::move(checkpoint), std::move(app)});
  // The thread starts only on the first add; joinable is checked under mu_, so concurrent adds
  // start it once.
  if (!thread_.joinable())
    thread_ = std::thread([this] {
      set_thread_name("saves-pending");
      run_guarded([&] { loop(); });
    });
}

std::size_t SavesPending::size() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

void SavesPending::set_period(std::chrono::steady_clock::duration period) {
  std::lock_guard lock(mu_);
  period_ = period;
}

void SavesPending::loop() {
  std::unique_lock lock(mu_);
  while (!wake_.wait_for(lock, period_, [&] { return ended_; })) {
    // The list is taken out and the lock dropped while saving, so add and size never wait on the
    // disk; unsaved entries rejoin after any added meanwhile.
    std::vector<Pending> tries = std::exchange(pending_, {});
    lock.unlock();
    std::vector<Pending> left;
    for (Pending& p : tries) {
      // Gone: the user removed the session's data meanwhile.
      if (p.checkpoint && !p.checkpoint->exists()) continue;
      if (!save_record(p.record)) {
        left.push_back(std::move(p));
        continue;
      }
      // The checkpoint goes only after save_record succeeds, so a failed save keeps it for the
      // next try or the next start.
      if (p.checkpoint) p.checkpoint->remove();
      p.app->emit(kSessionsChanged, "null");
    }
    lock.lock();
    for (Pending& p : left) pending_.push_back(std::move(p));
  }
}

}  // namespace lirra
