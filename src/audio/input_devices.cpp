/*
 * Collects the readable device names in the given order, skipping any device whose name() fails.
 */
#include "audio/input_devices.h"

namespace lirra {

std::vector<std::string> input_device_names(const InputDevices& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices)
    if (auto name = device->name()) names.push_back(std::move(*name));
  return names;
}

}  // namespace lirra
