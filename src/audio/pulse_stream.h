// A record stream on one PulseAudio source, with its own connection and main loop thread, on
// which the data and error callbacks run. Internal to the PulseAudio backend.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>

#include "audio/capture_layer.h"

namespace lirra::pulse {

// A source as the server described it when it was listed.
struct SourceInfo {
  std::string name;
  std::optional<std::string> description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;
};

// Connects a corked record stream; start() uncorks it.
Result<std::unique_ptr<InputStream>> open_record_stream(const SourceInfo& source,
                                                        const StreamConfig& config,
                                                        DataCallback data, ErrorCallback error);

}  // namespace lirra::pulse
