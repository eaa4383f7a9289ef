/*
 * Extracts one named argument from a command's JSON argument object and decodes required text
 * arguments. arg_value scans the object once and keeps the exact JSON text of the asked key.
 * required_text hands that text to required_arg, which turns an absent key into a missing-key
 * error and parses the text as a string.
 */
#include "shell/args.h"

namespace lirra::shell {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(error);
}

Result<std::optional<std::string>> arg_value(const Invoke& call, std::string_view key) {
  if (call.payload.kind == Payload::Kind::Bytes)
    return err(invalid_args(key, call.command,
                            "command " + call.command + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload"));
  json::Reader r(call.payload.data, false);
  std::optional<std::string> found;
  const bool ok = r.read_struct(
      "a map",
      [&](std::string_view k) {
        if (k != key) return r.skip_member();
        // A key given twice is an error rather than first-wins or last-wins.
        if (found) return r.fail_here("duplicate field `" + std::string(key) + "`");
        if (!r.member_value()) return false;
        // Skipping whitespace first makes start the value's first character, so for {"id": "x"}
        // the kept text is "x" with its quotes and nothing around it.
        r.peek_nonspace();
        const std::size_t start = r.offset();
        if (!r.skip_value()) return false;
        found = call.payload.data.substr(start, r.offset() - start);
        return true;
      },
      [] { return true; });
  // Reader failures, including those from finish, are wrapped in the same invalid-args text as the
  // other errors.
  if (!ok || !r.finish()) return err(invalid_args(key, call.command, r.error()));
  return found;
}

Result<std::string> required_text(const Invoke& call, std::string_view key) {
  return required_arg<std::string>(
      call, key, [](json::Reader& r, std::string& s) { return r.read_string(s); });
}

}  // namespace lirra::shell
