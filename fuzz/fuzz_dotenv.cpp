// The .env loader: never a crash; the environment is put back after every input.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/dotenv.h"

// The C library's environment array, read directly so every NAME=value entry can be copied.
extern char** environ;

namespace {

std::vector<std::pair<std::string, std::string>> saved_environment() {
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    // Splits at the first '=', so a value may itself hold '='; entries without one are skipped.
    if (eq != std::string_view::npos)
      vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return vars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so the snapshot is taken once, before the first input's text is applied.
  static const auto initial = saved_environment();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)lirra::apply_dotenv_text(text);
  // Clearing first also drops variables the input added, not only those it changed.
  clearenv();
  for (const auto& [name, value] : initial) setenv(name.c_str(), value.c_str(), 1);
  return 0;
}
