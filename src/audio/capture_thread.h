// The session's audio thread: capture_thread opens the chosen microphone (or the default one),
// starts the processing thread, streams the microphone into it, sends one start report, keeps
// capturing until the stop flag is set, and ends only after the processing thread has ended (the
// recording complete, the chunk channel closed).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_layer.h"
#include "audio/wav_writer.h"
#include "live/audio_chunk.h"
#include "live/live_state.h"
#include "runtime/channel.h"
#include "runtime/result.h"

namespace lirra {

// The microphone's name, or why it could not start.
using StartReport = Result<std::string>;

// Told when the microphone's stream fails (its name and the layer's description) and when its
// audio comes again; both run on the layer's capture thread.
struct MicrophoneWatch {
  std::function<void(const std::string& name, const std::string& description)> lost;
  std::function<void(const std::string& name)> back;
};

// Everything the audio thread is given, moved into it.
struct CaptureThreadArgs {
  Sender<StartReport> ready;
  std::optional<std::string> microphone;  // the device to look for; none for the default one
  std::optional<WavWriter> writer;
  SharedLiveState live;
  SharedFlag paused_flag;
  SharedFlag stop_flag;
  std::optional<Sender<AudioChunk>> chunk_sender;
  MicrophoneWatch watch;
};

// The body of the audio thread. A start report that can no longer be delivered (the session
// start stopped waiting) counts as a stop: nothing would ever set this thread's stop flag.
void capture_thread(std::shared_ptr<CaptureHost> host, CaptureThreadArgs args);

}  // namespace lirra
