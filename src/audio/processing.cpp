#include "audio/processing.h"

#include <cmath>
#include <utility>

#include "dsp/analyze_frame.h"

namespace lirra {
namespace {

[[gnu::noinline]] void finish_frame(ProcessingState& st) {
  {
    auto live = st.live->lock();
    if (!live.poisoned()) analyze_frame(*live, st.frame);
  }
  st.frame.clear();  // a frame met by a poisoned lock is lost
}

[[gnu::noinline]] void finish_chunk(ProcessingState& st) {
  if (st.recording) st.recording->append(st.chunk);
  AudioChunk full = std::exchange(st.chunk, AudioChunk{});
  st.chunk_len = 0;
  // A transcription client that has ended no longer takes chunks; the recording goes on.
  if (st.chunks) st.chunks->send(std::move(full));
}

// Per output sample: kept small so that it inlines into the resampling loop.
inline void emit_sample(ProcessingState& st, float y) {
  st.frame.push_back(y);
  if (st.frame.size() == kFrameSamples) finish_frame(st);
  if (!st.chunks && !st.recording) return;
  st.chunk.samples[st.chunk_len++] = to_sample(y);
  if (st.chunk_len == kChunkSamples) finish_chunk(st);
}

}  // namespace

std::int16_t to_sample(float y) {
  if (std::isnan(y)) return 0;
  const float scaled = std::clamp(y, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(scaled);  // within -32767..32767, so truncation is exact
}

ProcessingState make_processing_state(std::uint32_t device_rate, Receiver<MonoBuffer> buffers,
                                      std::optional<WavWriter> recording, SharedLiveState live,
                                      SharedFlag paused_flag,
                                      std::optional<Sender<AudioChunk>> chunks) {
  ProcessingState st{std::move(buffers),
                     Resampler(device_rate),
                     {},
                     {},
                     0,
                     std::move(recording),
                     std::move(chunks),
                     std::move(live),
                     std::move(paused_flag)};
  st.frame.reserve(kFrameSamples);
  return st;
}

void process_buffer(ProcessingState& st, const MonoBuffer& buffer) {
  if (st.paused_flag->load(std::memory_order_relaxed)) return;
  for (const float x : buffer) st.resampler.push(x, [&](float y) { emit_sample(st, y); });
}

void process_audio(ProcessingState st) {
  while (std::optional<MonoBuffer> buffer = st.buffers.recv()) process_buffer(st, *buffer);

  // Partial frames and chunks are dropped. The order matters to the consumers: the chunk
  // channel closes (the transcription client ends its stream) before the recording is finalised.
  { auto gone = std::move(st.buffers); }
  st.resampler.ring = {};
  st.frame = {};
  st.chunk_len = 0;
  st.live.reset();
  st.chunks.reset();
  st.recording.reset();
  st.paused_flag.reset();
}

}  // namespace lirra
