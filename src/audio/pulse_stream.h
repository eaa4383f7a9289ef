// A record stream on one PulseAudio source, with its own connection and main loop thread, on
// which the data and error callbacks run. Once started, a stream whose source is lost (unloaded,
// unplugged, or the server gone) reports it once, then reopens a source on a thread of its own
// and delivers again through the same callbacks. Internal to the PulseAudio backend.
#pragma once

#include <memory>

#include "audio/capture_layer.h"
#include "audio/pulse_sources.h"

namespace lirra::pulse {

// Which source a lost stream reopens.
enum class Follow {
  Default,  // whatever the default device is at the time
  Source,   // the same source (by name, else by description)
};

// Connects a corked record stream; start() uncorks it.
Result<std::unique_ptr<InputStream>> open_record_stream(const SourceInfo& source, Follow follow,
                                                        const StreamConfig& config,
                                                        DataCallback data, ErrorCallback error);

}  // namespace lirra::pulse
