// How WebKit paints the two pages. By default each page gets pools of painting threads, the GPU
// ones each with a GL context and Skia caches of its own (with software GL about 23 MB over both
// pages at start-up): more than the overlay's few small tiles need. Painting them with the GL
// context of the web process's main thread draws the same pixels without those contexts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace lirra::shell {

// The environment entries to set for that, given a lookup of the current environment: none when
// the user chose the painting threads or asked for CPU rendering.
std::vector<std::pair<std::string, std::string>> painting_environment(
    const std::function<const char*(const char*)>& getenv);

// Sets them in this process's environment, which the web process inherits. Call before other
// threads start.
void set_painting_environment();

}  // namespace lirra::shell
