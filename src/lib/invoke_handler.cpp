/*
 * Dispatches one shell command by its exact name to the program's operations and answers it
 * through the call's responder. Each branch decodes its arguments with LIRRA_ARG, runs the
 * operation, and turns its Result into a JSON payload, raw bytes or an error with the answer
 * helpers. Commands that touch the sessions folder first block on the start's recovery.
 * stop_session is the one branch that hands its responder to a coroutine on the async runtime, so
 * its answer comes after invoke_handler has returned.
 */
#include "lib/invoke_handler.h"

#include <cstdlib>
#include <string_view>

#include "audio/input_devices.h"
#include "device/device_id.h"
#include "json/writer.h"
#include "lib/click_through.h"
#include "lib/command_args.h"
#include "lib/session_files.h"
#include "lib/session_list.h"
#include "lib/state_commands.h"

namespace lirra {
namespace {

namespace asio = boost::asio;

// Success carries no value, so it is answered as the JSON literal null.
void answer(shell::Responder& r, const Result<void>& result) {
  if (result)
    r.json("null");
  else
    r.error(result.error());
}

// Taken by value so the JSON text can be moved into the responder rather than copied.
void answer(shell::Responder& r, Result<std::string> json) {
  if (json)
    r.json(std::move(json).value());
  else
    r.error(json.error());
}

// None is written as null and text as a quoted JSON string.
std::string json_text_or_null(const std::optional<std::string>& text) {
  std::string out;
  json::Writer(out).string_or_null(text);
  return out;
}

// An empty list gives "[]".
std::string names_json(const std::vector<std::string>& names) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& n : names) w.string(n);
  w.end_array();
  return out;
}

// Unpacks decoded arguments, or answers the first decoding error and runs nothing.
#define LIRRA_ARG(var, expr)                     \
  auto var##_decoded = (expr);                   \
  if (!var##_decoded) {                          \
    call.responder.error(var##_decoded.error()); \
    return true;                                 \
  }                                              \
  auto var = std::move(var##_decoded).value()

// The responder is taken by value so the coroutine owns it after invoke_handler's frame is gone;
// the answer is sent only when stop_session's await completes.
asio::awaitable<void> stop_and_answer(AppState& state, const SessionEngine& engine,
                                      shell::Responder responder) {
  answer(responder, co_await stop_session(state, engine));
}

// The commands that read or write the sessions folder see it only once the start's recovery has
// made its leftovers into records.
bool needs_recovered_sessions(std::string_view name) {
  // A linear scan with exact, case-sensitive matches over nine names.
  static constexpr std::string_view kNames[] = {
      "get_session",    "start_session",  "list_sessions",  "storage_usage",  "save_settings",
      "read_recording", "rename_session", "delete_session", "delete_all_data"};
  for (std::string_view n : kNames)
    if (n == name) return true;
  return false;
}

void quit(const SessionEngine& engine, shell::Responder& r) {
  // Only a false result from request_exit ends the process here, with code 0; a true one leaves
  // the null answer to be delivered.
  if (engine.app->request_exit(0)) {
    r.json("null");
    return;
  }
  // The event loop is gone: nothing can deliver the answer.
  std::exit(0);
}

}  // namespace

// True whenever the name is known, including when an argument fails to decode, since LIRRA_ARG
// answers that error itself; false only for an unknown name, which leaves the responder
// unanswered.
bool invoke_handler(CommandContext& ctx, shell::Invoke& call) {
  AppState& state = ctx.state;
  SessionEngine& engine = ctx.engine;
  AppHandle& app = *engine.app;
  auto& r = call.responder;
  const std::string_view name = call.command;
  // This blocks the calling thread until recovery is done.
  if (needs_recovered_sessions(name)) state.recovery.wait();

  if (name == "quit") {
    quit(engine, r);
  } else if (name == "open_main") {
    LIRRA_ARG(view, text_arg(call, "view"));
    LIRRA_ARG(id, optional_text_arg(call, "id"));
    answer(r, open_main(app, view, id));
  } else if (name == "device_id") {
    r.json(json_text_or_null(device_id()));
  } else if (name == "set_paused") {
    LIRRA_ARG(paused, bool_arg(call, "paused"));
    answer(r, set_paused(state, paused));
  } else if (name == "get_session") {
    LIRRA_ARG(id, text_arg(call, "id"));
    LIRRA_ARG(timeline_slots, optional_u32_arg(call, "timeline_slots"));
    answer(r, get_session(id, timeline_slots));
  } else if (name == "stop_session") {
    // r is copied into the task, and the branch returns true before the task has answered.
    engine.runtime->spawn(stop_and_answer(state, engine, r));
  } else if (name == "get_settings") {
    r.json(get_settings_json(state));
  } else if (name == "start_session") {
    LIRRA_ARG(source, optional_text_arg(call, "source"));
    LIRRA_ARG(token, optional_text_arg(call, "deepgramToken"));
    answer(r, start_session(state, engine, source, token));
  } else if (name == "set_hit_rects") {
    LIRRA_ARG(rects, rects_arg(call, "rects"));
    // What the page draws, where it tells (a caller that does not leaves the whole page shown).
    LIRRA_ARG(drawn, optional_rects_arg(call, "drawn"));
    // The rects are stored first because update_click_through reads them back from
    // state.hit_rects.
    set_hit_rects(state, std::move(rects));
    // The page's answer does not wait on the desktop: a window that cannot take it is left as is.
    if (auto overlay = engine.app ? engine.app->window("overlay") : nullptr)
      (void)update_click_through(*overlay, *state.hit_rects, std::move(drawn));
    r.json("null");
  } else if (name == "list_sessions") {
    answer(r, list_sessions());
  } else if (name == "storage_usage") {
    // The usage figure goes out as a bare JSON number.
    r.json(std::to_string(storage_usage()));
  } else if (name == "save_settings") {
    LIRRA_ARG(settings, settings_arg(call, "settings"));
    answer(r, save_settings(state.settings, &app, settings));
  } else if (name == "read_recording") {
    LIRRA_ARG(id, text_arg(call, "id"));
    // A recording is answered as raw bytes, not as JSON.
    auto bytes = read_recording(id);
    if (bytes)
      r.bytes(std::move(bytes).value());
    else
      r.error(bytes.error());
  } else if (name == "rename_session") {
    LIRRA_ARG(id, text_arg(call, "id"));
    LIRRA_ARG(title, text_arg(call, "title"));
    answer(r, rename_session(app, id, title));
  } else if (name == "delete_session") {
    LIRRA_ARG(id, text_arg(call, "id"));
    answer(r, delete_session(app, id));
  } else if (name == "delete_all_data") {
    answer(r, delete_all_data(app, state.sessions_in_use.ids()));
  } else if (name == "take_crash_report") {
    r.json(json_text_or_null(take_crash_report()));
  } else if (name == "list_input_devices") {
    auto devices = engine.capture->input_devices();
    // A failure to list the devices answers an empty array, not an error.
    r.json(names_json(devices ? input_device_names(*devices) : std::vector<std::string>{}));
  } else {
    return false;
  }
  return true;
}

}  // namespace lirra
