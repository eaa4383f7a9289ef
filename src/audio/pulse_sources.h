// The server's sources as a record stream needs them: the whole list, the one the default device
// stands for, and a source found again after it went. Internal to the PulseAudio backend; every
// query runs with the connection's loop lock held.
#pragma once

#include <pulse/pulseaudio.h>

#include <optional>
#include <string>
#include <vector>

#include "audio/pulse_connection.h"

namespace lirra::pulse {

// A source as the server described it when it was listed.
struct SourceInfo {
  std::string name;
  std::optional<std::string> description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;
};

// Every source of the server, in its order; none when the list cannot be had.
std::optional<std::vector<SourceInfo>> list_sources(Connection& c);

// The server's default source, or the first source that is no monitor when the default is one;
// none when there is no such source or asking fails.
std::optional<SourceInfo> default_source(Connection& c);

// The source named as before, else a source that is no monitor with the same description.
std::optional<SourceInfo> same_source(Connection& c, const SourceInfo& was);

}  // namespace lirra::pulse
