// The audio capture layer: what the microphone code asks of the sound system, in the order it asks
// it. List input devices, read a device's name, find the default input device, ask whether a device
// captures, read its default input configuration, build an input stream with a typed data callback
// and an error callback, start it, and drop it (destroying the stream). The PulseAudio backend is
// in pulse_capture.h; tests use a fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/result.h"

namespace lirra {

// Sample formats in the layer's order, printed by sample_format_name.
enum class SampleFormat : std::uint8_t {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32,
};

std::string_view sample_format_name(SampleFormat format);

// A device's default input configuration.
struct InputConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const InputConfig&) const = default;
};

// What a stream is built for; the layer always picks its own default buffer size.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

struct StreamError {
  std::string description;
};

// The data callback receives interleaved samples of one type; which alternative is given chooses
// the stream's sample format.
template <class T>
using SampleCallback = std::function<void(std::span<const T>)>;
using DataCallback = std::variant<SampleCallback<float>, SampleCallback<std::int16_t>,
                                  SampleCallback<std::uint16_t>, SampleCallback<std::int32_t>>;
using ErrorCallback = std::function<void(const StreamError&)>;

SampleFormat data_callback_format(const DataCallback& callback);

// The text a device that does not capture is refused with.
inline constexpr std::string_view kNotAnInputDevice = "Device does not support input";

// A built input stream. Destroying it is the drop: capture stops, the layer's capture thread has
// ended, neither callback runs again, and both callbacks are released before the destructor
// returns. Never destroy a stream from inside one of its own callbacks. After an error a started
// stream may resume: the data callback runs again, and a later error is reported again.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> start() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // The friendly name.
  virtual Result<std::string> name() const = 0;
  virtual bool supports_input() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // The callbacks run on the layer's own capture thread.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                  DataCallback data,
                                                                  ErrorCallback error) const = 0;
};

using InputDevices = std::vector<std::shared_ptr<InputDevice>>;

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;
  // The system's capture devices in its own order.
  virtual Result<InputDevices> input_devices() = 0;
  // Null when the system has no default input device, or asking fails.
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
};

}  // namespace lirra
