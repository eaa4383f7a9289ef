// The argument kinds of the program's commands, decoded from a page call with the shell's texts
// ("invalid args `{key}` for command `{cmd}`: {why}"). Keys a command does not name are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/hit_rects.h"
#include "runtime/result.h"
#include "shell/shell.h"
#include "store/settings.h"

namespace lirra {

Result<std::string> text_arg(const shell::Invoke& call, std::string_view key);
// Absent or null give none.
Result<std::optional<std::string>> optional_text_arg(const shell::Invoke& call,
                                                     std::string_view key);
Result<bool> bool_arg(const shell::Invoke& call, std::string_view key);
// A whole number from 0 to 2^32 - 1; absent or null give none.
Result<std::optional<std::uint32_t>> optional_u32_arg(const shell::Invoke& call,
                                                      std::string_view key);
// Objects {x, y, w, h} or lists [x, y, w, h]; one bad element refuses the whole list.
Result<std::vector<HitRect>> rects_arg(const shell::Invoke& call, std::string_view key);
// The same, absent or null giving none.
Result<std::optional<std::vector<HitRect>>> optional_rects_arg(const shell::Invoke& call,
                                                               std::string_view key);
Result<Settings> settings_arg(const shell::Invoke& call, std::string_view key);

}  // namespace lirra
