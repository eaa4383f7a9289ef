// The microphone names for the settings' device list.
#pragma once

#include <string>
#include <vector>

#include "audio/capture_layer.h"

namespace lirra {

// The readable names of the devices, in the layer's order; a device whose name cannot be read is
// left out.
std::vector<std::string> input_device_names(const InputDevices& devices);

}  // namespace lirra
