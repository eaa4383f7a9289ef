// The commands' argument decoding, as the command handler does it for each command that takes
// arguments: the first byte picks the command (and a raw-bytes payload now and then), the rest is
// the argument object. Never a crash; a refusal always carries the shell's invalid-args text.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "lib/command_args.h"

namespace {

using lirra::shell::Invoke;

template <class T>
void check(const lirra::Result<T>& decoded) {
  if (!decoded && decoded.error().find("invalid args `") != 0) std::abort();
}

struct Command {
  const char* name;
  std::function<void(const Invoke&)> decode;
};

const Command kCommands[] = {
    {"open_main",
     [](const Invoke& c) {
       check(lirra::text_arg(c, "view"));
       check(lirra::optional_text_arg(c, "id"));
     }},
    {"set_paused", [](const Invoke& c) { check(lirra::bool_arg(c, "paused")); }},
    {"get_session", [](const Invoke& c) { check(lirra::text_arg(c, "id")); }},
    {"start_session",
     [](const Invoke& c) {
       check(lirra::optional_text_arg(c, "source"));
       check(lirra::optional_text_arg(c, "deepgramToken"));
     }},
    {"set_hit_rects",
     [](const Invoke& c) {
       check(lirra::rects_arg(c, "rects"));
       check(lirra::optional_rects_arg(c, "drawn"));
     }},
    {"save_settings", [](const Invoke& c) { check(lirra::settings_arg(c, "settings")); }},
    {"read_recording", [](const Invoke& c) { check(lirra::text_arg(c, "id")); }},
    {"rename_session",
     [](const Invoke& c) {
       check(lirra::text_arg(c, "id"));
       check(lirra::text_arg(c, "title"));
     }},
    {"delete_session", [](const Invoke& c) { check(lirra::text_arg(c, "id")); }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t n = sizeof(kCommands) / sizeof(kCommands[0]);
  const Command& command = kCommands[data[0] % n];
  Invoke call;
  call.command = command.name;
  call.window = "main";
  if (data[0] / n == 255 / n) call.payload.kind = lirra::shell::Payload::Kind::Bytes;
  call.payload.data.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  command.decode(call);
  return 0;
}
