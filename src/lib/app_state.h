// AppState: the application's managed state, alive for the whole process. Lock order: the session
// slot first, then the settings; the LiveState mutex is never held together with either.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/hit_rects.h"
#include "lib/session_checkpoint.h"
#include "lib/session_recovery.h"
#include "lib/sessions_in_use.h"
#include "live/live_state.h"
#include "runtime/mutex.h"
#include "runtime/task_handle.h"
#include "store/settings.h"

namespace lirra {

// The handles of the one running session; created only by start_session, taken apart by
// stop_session.
struct RunningSession {
  std::string device;
  std::thread audio_thread;
  SharedFlag stop_flag;
  SharedFlag paused_flag;
  SharedLiveState live;
  std::optional<TaskHandle<void>> transcription_task;
  bool has_recording = false;
  bool is_practice = false;
  std::shared_ptr<SessionCheckpoint> checkpoint;
  SessionsInUse::Token in_use;
};

struct AppState {
  // Before the slot: the running session's token refers to it.
  SessionsInUse sessions_in_use;
  HitRectList hit_rects = std::make_shared<Mutex<std::vector<HitRect>>>();
  Mutex<std::optional<RunningSession>> session;
  Mutex<Settings> settings;
  // Stopped sessions whose save failed, saved as soon as that can be done.
  SavesPending saves_pending;
  // What a crash left, made into records at the start.
  StartRecovery recovery;
  // The program is ending (program_end.h): a later start waits for it to end instead of handing
  // over to it.
  std::atomic<bool> ending{false};
};

}  // namespace lirra
