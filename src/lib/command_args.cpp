#include "lib/command_args.h"

#include "shell/args.h"

namespace lirra {

Result<std::string> text_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_text(call, key);
}

Result<std::optional<std::string>> optional_text_arg(const shell::Invoke& call,
                                                     std::string_view key) {
  auto raw = shell::arg_value(call, key);
  if (!raw) return std::move(raw).take_error();
  if (!*raw) return std::optional<std::string>();
  auto value = json::parse_with<std::optional<std::string>>(
      **raw,
      [](json::Reader& r, std::optional<std::string>& s) {
        return r.read_optional(s, [&](std::string& v) { return r.read_string(v); });
      },
      false);
  if (!value) return err(shell::invalid_args(key, call.command, value.error()));
  return value;
}

Result<bool> bool_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<bool>(call, key,
                                   [](json::Reader& r, bool& b) { return r.read_bool(b); });
}

Result<std::vector<HitRect>> rects_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<std::vector<HitRect>>(
      call, key, [](json::Reader& r, std::vector<HitRect>& v) {
        return r.read_array([&] { return read_hit_rect(r, v.emplace_back()); });
      });
}

Result<Settings> settings_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<Settings>(call, key, read_settings);
}

}  // namespace lirra
