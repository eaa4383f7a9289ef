// Decoding of a command's named arguments from the call's payload, with the shell's texts:
// "invalid args `{key}` for command `{cmd}`: {why}". Keys a command does not name are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/hit_rects.h"
#include "runtime/result.h"
#include "store/settings.h"

namespace lirra {

class CommandArgs {
 public:
  // A JSON payload; anything but an object carries no keys. Malformed JSON is an error.
  static Result<CommandArgs> from_json(std::string body);
  // A raw-bytes payload: every argument fails with the bytes-payload text.
  static CommandArgs from_bytes();

  Result<std::string> required_text(std::string_view cmd, std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view cmd,
                                                   std::string_view key) const;
  Result<bool> required_bool(std::string_view cmd, std::string_view key) const;
  Result<std::vector<HitRect>> rects(std::string_view cmd, std::string_view key) const;
  Result<Settings> settings(std::string_view cmd, std::string_view key) const;

 private:
  CommandArgs() = default;
  // The raw JSON of the key's value, none when absent, or the error when it cannot be had.
  Result<std::optional<std::string_view>> raw(std::string_view cmd, std::string_view key) const;
  template <class T, class F>
  Result<T> decode(std::string_view cmd, std::string_view key, F&& read) const;

  bool bytes_ = false;
  std::string body_;
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> members_;
};

}  // namespace lirra
