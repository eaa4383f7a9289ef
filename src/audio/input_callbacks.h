// The stream callbacks of the microphone: each data callback turns one buffer of interleaved
// device samples into one list of mono values in -1..1 and sends it on the buffer channel; the
// error callback writes one line to standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/capture_layer.h"
#include "audio/processing.h"
#include "runtime/channel.h"

namespace lirra {

// channels is the device's channel count, at least 1. A last frame shorter than channels is
// averaged over its own length. A closed channel drops the list.
void on_input_f32(std::span<const float> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers);
void on_input_i16(std::span<const std::int16_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers);
void on_input_u16(std::span<const std::uint16_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers);
void on_input_i32(std::span<const std::int32_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers);

// "microphone stream error: {description}" on standard error.
void on_stream_error(const StreamError& error);

}  // namespace lirra
