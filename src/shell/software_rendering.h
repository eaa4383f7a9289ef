// Rendering settings for a machine without a GPU. There WebKit composites every frame with Mesa's
// software OpenGL (llvmpipe), whose default of one thread per core, and WebKit's GPU
// rasterisation on top of it, cost far more than they bring for two small windows. Before GTK
// starts, the program asks for one llvmpipe thread and CPU rasterisation instead, unless the user
// set those variables or LIRRA_NO_RENDER_TUNING.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lirra::shell {

using EnvLookup = std::function<const char*(const char*)>;

// Whether `dri` (normally /dev/dri) holds a render node (renderD*), the sign of a usable GPU.
bool has_render_node(const std::filesystem::path& dri);

// The variables to set (name, value): none with a render node or with LIRRA_NO_RENDER_TUNING set
// non-empty, and never one that `env` already has.
std::vector<std::pair<std::string, std::string>> software_rendering_env(bool render_node,
                                                                        const EnvLookup& env);

// Applies the decision to this process (its web processes inherit it) and says so in one line on
// standard error. Call before GTK starts and before any other thread runs.
void tune_software_rendering();

}  // namespace lirra::shell
