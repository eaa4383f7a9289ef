// The capture layer on PulseAudio (or PipeWire's PulseAudio server): the server's sources without
// monitor sources, in the server's order, named by their descriptions; the server's default
// source, or the first source that is no monitor when the default is one; each source's own sample
// spec as its default configuration; record streams whose callbacks run on the stream's own main
// loop thread. A started stream that loses its source, or its server, reports it once and then
// reopens: for the default device whatever source is the default by then, for a listed device its
// own source once it is back. Every query makes a short-lived connection to the server that
// PULSE_SERVER (else the user's session) names.
#pragma once

#include <memory>

#include "audio/capture_layer.h"

namespace lirra {

std::shared_ptr<CaptureHost> make_pulse_host();

}  // namespace lirra
