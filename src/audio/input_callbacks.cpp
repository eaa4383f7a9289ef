/*
 * Turns each device buffer into mono on the capture layer's thread: the four typed entry points
 * differ only in how one sample becomes a float, and send_mono averages every frame of interleaved
 * samples and sends the whole list at once, so one device buffer yields one MonoBuffer on the
 * channel.
 */
#include "audio/input_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace lirra {
namespace {

// One pass, one allocation, one send: this runs on the layer's capture thread.
template <class T, class Convert>
void send_mono(std::span<const T> data, std::size_t channels, const Sender<MonoBuffer>& buffers,
               Convert convert) {
  // A count of zero would never advance the loop below, so it is raised to 1.
  channels = std::max<std::size_t>(channels, 1);
  MonoBuffer mono;
  // Rounds up: 5 samples over 2 channels make 3 values, the last averaged from one sample.
  mono.reserve((data.size() + channels - 1) / channels);
  for (std::size_t at = 0; at < data.size(); at += channels) {
    const std::size_t n = std::min(channels, data.size() - at);
    // Starting at negative zero leaves a lone converted value exactly as it was, -0.0 included.
    float sum = -0.0f;
    for (std::size_t c = 0; c < n; ++c) sum += convert(data[at + c]);
    mono.push_back(sum / static_cast<float>(n));
  }
  buffers.send(std::move(mono));
}

}  // namespace

void on_input_f32(std::span<const float> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers) {
  send_mono(data, channels, buffers, [](float x) { return x; });
}

void on_input_i16(std::span<const std::int16_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers) {
  send_mono(data, channels, buffers,
            [](std::int16_t x) { return static_cast<float>(x) / 32768.0f; });
}

void on_input_u16(std::span<const std::uint16_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers) {
  send_mono(data, channels, buffers, [](std::uint16_t x) {
    // Shifted to signed first: 0 gives -1, 32768 gives 0, 65535 gives just under 1.
    return static_cast<float>(static_cast<int>(x) - 32768) / 32768.0f;
  });
}

void on_input_i32(std::span<const std::int32_t> data, std::size_t channels,
                  const Sender<MonoBuffer>& buffers) {
  send_mono(data, channels, buffers,
            [](std::int32_t x) { return static_cast<float>(x) / 2147483648.0f; });
}

void on_stream_error(const StreamError& error) {
  const std::string line = "microphone stream error: " + error.description + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace lirra
