// Event delivery to the pages. Each evaluation costs the web process and this one a few
// milliseconds whatever it carries (without a GPU, more than the page's own work on most events),
// so frequent events gather (event_gathering.h): a session's figures and words go about twice a
// second, a fault or a nudge at once. Each event is still its own dispatcher call with its own
// payload, in the order they came.
#include <string>

#include "json/writer.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

void deliver_pending(WindowEntry& e) {
  if (e.events_source) g_source_remove(e.events_source);
  e.events_source = 0;
  e.gathering.delivered(g_get_monotonic_time());
  if (!e.view || e.pending_events.empty()) return;
  const std::string script = std::move(e.pending_events);
  e.pending_events.clear();
  webkit_web_view_evaluate_javascript(e.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_gathered(gpointer data) {
  auto& e = *static_cast<WindowEntry*>(data);
  e.events_source = 0;
  deliver_pending(e);
  return G_SOURCE_REMOVE;
}

}  // namespace

void queue_event(WindowEntry& e, std::string_view event, std::string_view payload_json) {
  e.pending_events += "window.__lirra_dispatch&&window.__lirra_dispatch(";
  json::write_string(e.pending_events, event);
  e.pending_events += ",";
  e.pending_events += payload_json.empty() ? "null" : payload_json;
  e.pending_events += ");";
  const gint64 wait = e.gathering.queued(event, g_get_monotonic_time());
  if (wait == 0) {
    deliver_pending(e);
    return;
  }
  if (!e.events_source)
    e.events_source = g_timeout_add(static_cast<guint>(wait / 1000) + 1, on_gathered, &e);
}

void drop_events(WindowEntry& e) {
  e.pending_events.clear();
  if (e.events_source) g_source_remove(e.events_source);
  e.events_source = 0;
}

}  // namespace lirra::shell
