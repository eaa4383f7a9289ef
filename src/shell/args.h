// Decoding of a command's named arguments from its JSON argument object, with the shell's texts:
// "invalid args `{key}` for command `{command}`: {error}", whose error is "command {command}
// missing required key {key}" for an absent key and "command {command} expected a value for key
// {key} but the IPC call used a bytes payload" for a raw-bytes call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "runtime/result.h"
#include "shell/shell.h"

namespace lirra::shell {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view error);

// The exact JSON text stored under key; none when the key is absent. Errors are complete
// invalid-args texts.
Result<std::optional<std::string>> arg_value(const Invoke& call, std::string_view key);

// A required argument decoded with read(json::Reader&, T&).
template <class T, class F>
Result<T> required_arg(const Invoke& call, std::string_view key, F&& read) {
  auto raw = arg_value(call, key);
  if (!raw) return std::move(raw).take_error();
  if (!*raw)
    return err(
        invalid_args(key, call.command,
                     "command " + call.command + " missing required key " + std::string(key)));
  auto value = json::parse_with<T>(**raw, read, false);
  if (!value) return err(invalid_args(key, call.command, value.error()));
  return value;
}

Result<std::string> required_text(const Invoke& call, std::string_view key);

}  // namespace lirra::shell
