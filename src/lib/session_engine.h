// Starting and stopping the one live or practice session. start_session runs on the main thread
// and returns once the session runs (or failed to); stop_session is a task on the async runtime.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_layer.h"
#include "deepgram/transcription.h"
#include "lib/app_state.h"
#include "platform/clock.h"
#include "runtime/app_handle.h"
#include "runtime/async_runtime.h"

namespace lirra {

// What a session needs from the rest of the application; tests swap the audio layer, the
// speech-service address and the waits.
struct SessionEngine {
  std::shared_ptr<AppHandle> app;
  AsyncRuntime* runtime = nullptr;
  std::shared_ptr<CaptureHost> capture;
  deepgram::ClientConfig transcription;
  std::chrono::steady_clock::duration microphone_wait = std::chrono::seconds(5);
  std::chrono::steady_clock::duration transcription_wait = std::chrono::seconds(4);
  std::chrono::steady_clock::duration metrics_period = std::chrono::milliseconds(250);
  std::chrono::steady_clock::duration checkpoint_period = kCheckpointPeriod;
  // Whole Unix seconds of the wall clock; names the session.
  std::function<std::uint64_t()> unix_seconds = platform::unix_seconds_now;
};

// The speech model for a new session: DEEPGRAM_MODEL as set (even empty), else "nova-2".
std::string speech_model_from_environment();

// Answers the StartReply JSON.
Result<std::string> start_session(AppState& state, const SessionEngine& engine,
                                  const std::optional<std::string>& source,
                                  const std::optional<std::string>& deepgram_token);

// Answers the StopReply JSON.
boost::asio::awaitable<Result<std::string>> stop_session(AppState& state,
                                                         const SessionEngine& engine);

}  // namespace lirra
