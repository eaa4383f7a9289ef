// The per-user application-data base folder: $XDG_DATA_HOME, else ~/.local/share.
// None when neither gives an absolute path.
#pragma once

#include <filesystem>
#include <optional>

namespace lirra::platform {

std::optional<std::filesystem::path> user_data_folder();

}  // namespace lirra::platform
