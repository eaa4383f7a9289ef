// Device-rate mono samples to 16 kHz: a moving average over N = max(1, floor(step)) inputs in
// front of a linear interpolation driven by a phase clock, all in 32-bit floats.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lirra {

inline constexpr float kOutputRate = 16000.0f;

struct Resampler {
  explicit Resampler(std::uint32_t device_rate)
      : step(static_cast<float>(device_rate) / kOutputRate),
        ring(std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(step))), 0.0f) {}

  float step;               // input samples per output sample
  std::vector<float> ring;  // the last N inputs
  std::size_t ring_index = 0;
  float phase = 0;  // next output's position, in input intervals after the previous input
  float prev = 0;   // moving average at the previous input

  // Takes one input value; calls emit(y) for each output sample it completes, in order.
  template <class Emit>
  void push(float x, Emit&& emit) {
    ring[ring_index] = x;
    if (++ring_index == ring.size()) ring_index = 0;
    // Recomputed from the whole ring every time, in slot order: no running sum to drift.
    float sum = 0.0f;
    for (const float v : ring) sum += v;
    const float cur = sum / static_cast<float>(ring.size());
    while (phase <= 1.0f) {  // a NaN phase ends it too
      emit(phase * (cur - prev) + prev);
      phase = phase + step;
    }
    phase = phase - 1.0f;
    prev = cur;
  }
};

}  // namespace lirra
