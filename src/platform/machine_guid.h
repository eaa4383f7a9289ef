// The text that names this machine for the device identifier. Linux keeps a stable machine id in
// /etc/machine-id (else /var/lib/dbus/machine-id); none when neither can be read.
#pragma once

#include <optional>
#include <string>

namespace lirra::platform {

std::optional<std::string> machine_guid_text();

}  // namespace lirra::platform
