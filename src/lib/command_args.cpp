/*
 * Decodes named arguments of a page call into typed values. Required ones go through the shell's
 * helpers. Optional ones are built on shell::arg_value plus a JSON parse, with decode failures
 * naming the key and command.
 */
#include "lib/command_args.h"

#include "shell/args.h"

namespace lirra {

Result<std::string> text_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_text(call, key);
}

namespace {

// An argument that may be absent or null, else read by read(Reader&, T&).
template <typename T, typename Read>
Result<std::optional<T>> optional_arg(const shell::Invoke& call, std::string_view key, Read read) {
  // Three outcomes: an error getting the argument is passed on, an absent argument gives none, and
  // raw JSON text that is present gets parsed.
  auto raw = shell::arg_value(call, key);
  if (!raw) return std::move(raw).take_error();
  if (!*raw) return std::optional<T>();
  auto value = json::parse_with<std::optional<T>>(
      **raw,
      [&](json::Reader& r, std::optional<T>& out) {
        // read_optional lets a JSON null also give none, so absent and null end the same way.
        return r.read_optional(out, [&](T& v) { return read(r, v); });
      },
      false);
  // The parse error is wrapped with the key and the command name.
  if (!value) return err(shell::invalid_args(key, call.command, value.error()));
  return value;
}

}  // namespace

Result<std::optional<std::string>> optional_text_arg(const shell::Invoke& call,
                                                     std::string_view key) {
  return optional_arg<std::string>(
      call, key, [](json::Reader& r, std::string& v) { return r.read_string(v); });
}

Result<std::optional<std::uint32_t>> optional_u32_arg(const shell::Invoke& call,
                                                      std::string_view key) {
  return optional_arg<std::uint32_t>(
      call, key, [](json::Reader& r, std::uint32_t& v) { return r.read_u32(v); });
}

Result<bool> bool_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<bool>(call, key,
                                   [](json::Reader& r, bool& b) { return r.read_bool(b); });
}

namespace {

bool read_rects(json::Reader& r, std::vector<HitRect>& v) {
  // Each element is read into a new slot appended to v. The required and optional rectangle
  // arguments share this reader.
  return r.read_array([&] { return read_hit_rect(r, v.emplace_back()); });
}

}  // namespace

Result<std::vector<HitRect>> rects_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<std::vector<HitRect>>(call, key, read_rects);
}

Result<std::optional<std::vector<HitRect>>> optional_rects_arg(const shell::Invoke& call,
                                                               std::string_view key) {
  return optional_arg<std::vector<HitRect>>(call, key, read_rects);
}

Result<Settings> settings_arg(const shell::Invoke& call, std::string_view key) {
  return shell::required_arg<Settings>(call, key, read_settings);
}

}  // namespace lirra
