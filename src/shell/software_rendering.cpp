/*
 * Decides, from /dev/dri and the environment, which software-rendering variables to set, and sets
 * them with one line on standard error. The decision is kept apart from getenv so it can be
 * checked with any lookup.
 */
#include "shell/software_rendering.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace lirra::shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable directory stops the loop with an error, which counts as no render
  // node.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> software_rendering_env(bool render_node,
                                                                        const EnvLookup& env) {
  const auto is_set = [&](const char* name) {
    const char* v = env(name);
    return v && *v;
  };
  std::vector<std::pair<std::string, std::string>> out;
  if (render_node || is_set("LIRRA_NO_RENDER_TUNING")) return out;
  // Only an unset variable is filled in: LP_NUM_THREADS set to an empty string is kept, while an
  // empty LIRRA_NO_RENDER_TUNING does not count as set.
  for (const char* name : {"LP_NUM_THREADS", "WEBKIT_SKIA_ENABLE_CPU_RENDERING"})
    if (!env(name)) out.emplace_back(name, "1");
  return out;
}

void tune_software_rendering() {
  const auto vars = software_rendering_env(has_render_node("/dev/dri"),
                                           [](const char* n) { return std::getenv(n); });
  if (vars.empty()) return;
  std::string line;
  for (const auto& [name, value] : vars) {
    // Overwrite flag 0: a value already present is never replaced.
    setenv(name.c_str(), value.c_str(), 0);
    line += " " + name + "=" + value;
  }
  std::fprintf(stderr,
               "lirra: no GPU render node, so software rendering is set to%s "
               "(LIRRA_NO_RENDER_TUNING=1 keeps the defaults)\n",
               line.c_str());
}

}  // namespace lirra::shell
