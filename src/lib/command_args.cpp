#include "lib/command_args.h"

namespace lirra {
namespace {

Error invalid_args(std::string_view cmd, std::string_view key, std::string_view why) {
  return err("invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
             "`: " + std::string(why));
}

}  // namespace

Result<CommandArgs> CommandArgs::from_json(std::string body) {
  CommandArgs args;
  args.body_ = std::move(body);
  json::Reader r(args.body_);
  if (r.peek_nonspace() != '{') {
    if (!r.skip_value() || !r.finish()) return err(r.error());
    return args;
  }
  auto& members = args.members_;
  const bool ok = r.read_struct(
      "a map",
      [&](std::string_view key) {
        if (!r.member_value()) return false;
        r.peek_nonspace();
        const std::size_t start = r.offset();
        if (!r.skip_value()) return false;
        const std::pair<std::size_t, std::size_t> span{start, r.offset() - start};
        for (auto& m : members) {
          if (m.first == key) {  // the last of repeated keys wins
            m.second = span;
            return true;
          }
        }
        members.emplace_back(std::string(key), span);
        return true;
      },
      [] { return true; });
  if (!ok || !r.finish()) return err(r.error());
  return args;
}

CommandArgs CommandArgs::from_bytes() {
  CommandArgs args;
  args.bytes_ = true;
  return args;
}

Result<std::optional<std::string_view>> CommandArgs::raw(std::string_view cmd,
                                                         std::string_view key) const {
  if (bytes_) {
    return invalid_args(cmd, key,
                        "command " + std::string(cmd) + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload");
  }
  for (const auto& [name, span] : members_)
    if (name == key) return std::optional(std::string_view(body_).substr(span.first, span.second));
  return std::optional<std::string_view>();
}

template <class T, class F>
Result<T> CommandArgs::decode(std::string_view cmd, std::string_view key, F&& read) const {
  auto value = raw(cmd, key);
  if (!value) return std::move(value).take_error();
  if (!*value) {
    return invalid_args(
        cmd, key, "command " + std::string(cmd) + " missing required key " + std::string(key));
  }
  // The value is a fragment of the call, not a file: no line and column in the text.
  auto decoded = json::parse_with<T>(**value, read, false);
  if (!decoded) return invalid_args(cmd, key, decoded.error());
  return decoded;
}

Result<std::string> CommandArgs::required_text(std::string_view cmd, std::string_view key) const {
  return decode<std::string>(cmd, key,
                             [](json::Reader& r, std::string& s) { return r.read_string(s); });
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view cmd,
                                                              std::string_view key) const {
  auto value = raw(cmd, key);
  if (!value) return std::move(value).take_error();
  if (!*value) return std::optional<std::string>();
  auto decoded = json::parse_with<std::optional<std::string>>(
      **value,
      [](json::Reader& r, std::optional<std::string>& s) {
        return r.read_optional(s, [&](std::string& v) { return r.read_string(v); });
      },
      false);
  if (!decoded) return invalid_args(cmd, key, decoded.error());
  return decoded;
}

Result<bool> CommandArgs::required_bool(std::string_view cmd, std::string_view key) const {
  return decode<bool>(cmd, key, [](json::Reader& r, bool& b) { return r.read_bool(b); });
}

Result<std::vector<HitRect>> CommandArgs::rects(std::string_view cmd, std::string_view key) const {
  return decode<std::vector<HitRect>>(cmd, key, [](json::Reader& r, std::vector<HitRect>& v) {
    return r.read_array([&] { return read_hit_rect(r, v.emplace_back()); });
  });
}

Result<Settings> CommandArgs::settings(std::string_view cmd, std::string_view key) const {
  return decode<Settings>(cmd, key, read_settings);
}

}  // namespace lirra
