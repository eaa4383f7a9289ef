// The session's processing thread: process_audio turns the capture callbacks' mono buffers into
// 16 kHz, analyses every 512-sample frame into LiveState (under its lock) and cuts 100 ms chunks
// of 16-bit samples for the recording and the transcription channel. Paused buffers are dropped.
//
// How the audio thread runs it:
//   auto [buffers_tx, buffers_rx] = make_channel<MonoBuffer>();
//   std::thread processing(process_audio,
//                          make_processing_state(device_rate, std::move(buffers_rx),
//                                                std::move(recording), live, paused_flag,
//                                                std::move(chunk_sender)));
//   // the data callback owns buffers_tx and sends one MonoBuffer (one value per device frame,
//   // averaged over the channels, in -1..1) per device buffer.
// Dropping the last buffer sender ends process_audio once the queued buffers are processed; it
// then closes the chunk channel and finalises the recording. Wrap the thread body in
// run_guarded() as every thread entry does.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/resampler.h"
#include "audio/wav_writer.h"
#include "live/audio_chunk.h"
#include "live/live_state.h"
#include "runtime/channel.h"

namespace lirra {

using MonoBuffer = std::vector<float>;

inline constexpr std::size_t kFrameSamples = 512;

struct ProcessingState {
  Receiver<MonoBuffer> buffers;
  Resampler resampler;       // ring, ring_index, step, phase, prev
  std::vector<float> frame;  // room for 512
  AudioChunk chunk;          // the first chunk_len samples are filled
  std::size_t chunk_len = 0;
  std::optional<WavWriter> recording;        // when the session keeps a recording
  std::optional<Sender<AudioChunk>> chunks;  // when the session is transcribed
  SharedLiveState live;
  SharedFlag paused_flag;
};

// step = rate / 16000 and N = max(1, floor(step)), both in 32-bit floats.
ProcessingState make_processing_state(std::uint32_t device_rate, Receiver<MonoBuffer> buffers,
                                      std::optional<WavWriter> recording, SharedLiveState live,
                                      SharedFlag paused_flag,
                                      std::optional<Sender<AudioChunk>> chunks);

// Runs until the buffer channel is closed and drained.
void process_audio(ProcessingState state);

// One buffer of the loop above: dropped whole while paused_flag is set, else resampled, analysed
// and chunked value by value.
void process_buffer(ProcessingState& state, const MonoBuffer& buffer);

// y clamped to -1..1, times 32767, truncated toward zero; NaN gives 0.
std::int16_t to_sample(float y);

}  // namespace lirra
