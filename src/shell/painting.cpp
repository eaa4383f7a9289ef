#include "shell/painting.h"

#include <stdlib.h>

#include <string_view>

namespace lirra::shell {

std::vector<std::pair<std::string, std::string>> painting_environment(
    const std::function<const char*(const char*)>& getenv) {
  for (const char* chosen :
       {"WEBKIT_SKIA_GPU_PAINTING_THREADS", "WEBKIT_SKIA_CPU_PAINTING_THREADS"})
    if (getenv(chosen)) return {};
  // CPU rendering paints with its own pool of threads; that choice stays whole.
  if (const char* cpu = getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
      cpu && std::string_view(cpu) != "0")
    return {};
  // No GPU pool and no CPU pool: WebKit then paints every tile with the GPU on its main thread.
  return {{"WEBKIT_SKIA_GPU_PAINTING_THREADS", "0"}, {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "0"}};
}

void set_painting_environment() {
  for (const auto& [name, value] : painting_environment(::getenv))
    ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace lirra::shell
