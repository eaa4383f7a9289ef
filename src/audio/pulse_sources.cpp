/*
 * Queries the server's sources through a Connection whose loop lock the caller holds: each query
 * hands collect_source a SourceQuery to fill and lets Connection::finish wait for the operation,
 * so a failed or timed-out query gives no result rather than a partial list. default_source
 * resolves the server's default source name to its info, and same_source finds a lost stream's
 * source again.
 */
#include "audio/pulse_sources.h"

namespace lirra::pulse {
namespace {

struct SourceQuery {
  pa_threaded_mainloop* loop;
  std::vector<SourceInfo> sources;
};

// Called once per source and then once more with eol nonzero, which is when the waiter is woken.
void collect_source(pa_context*, const pa_source_info* info, int eol, void* u) {
  auto* q = static_cast<SourceQuery*>(u);
  if (eol == 0 && info) {
    SourceInfo s;
    s.name = info->name ? info->name : "";
    if (info->description) s.description = info->description;
    s.spec = info->sample_spec;
    s.map = info->channel_map;
    s.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    q->sources.push_back(std::move(s));
  }
  if (eol != 0) Connection::signal(q->loop);
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  std::optional<std::string> default_source;
};

}  // namespace

std::optional<std::vector<SourceInfo>> list_sources(Connection& c) {
  SourceQuery q{c.loop(), {}};
  if (!c.finish(pa_context_get_source_info_list(c.context(), collect_source, &q)))
    return std::nullopt;
  return std::move(q.sources);
}

std::optional<SourceInfo> default_source(Connection& c) {
  ServerQuery server{c.loop(), {}};
  pa_operation* op = pa_context_get_server_info(
      c.context(),
      [](pa_context*, const pa_server_info* info, void* u) {
        auto* q = static_cast<ServerQuery*>(u);
        // An empty default name counts as no default source.
        if (info && info->default_source_name && *info->default_source_name)
          q->default_source = info->default_source_name;
        Connection::signal(q->loop);
      },
      &server);
  if (!c.finish(op) || !server.default_source) return std::nullopt;
  SourceQuery q{c.loop(), {}};
  if (!c.finish(pa_context_get_source_info_by_name(c.context(), server.default_source->c_str(),
                                                   collect_source, &q)) ||
      q.sources.empty())
    return std::nullopt;
  if (!q.sources.front().monitor) return std::move(q.sources.front());
  // Without a microphone the server makes a sink's monitor the default source, which records
  // what the speakers play: take the first real source instead.
  auto sources = list_sources(c);
  if (!sources) return std::nullopt;
  for (auto& s : *sources)
    if (!s.monitor) return std::move(s);
  return std::nullopt;
}

std::optional<SourceInfo> same_source(Connection& c, const SourceInfo& was) {
  auto sources = list_sources(c);
  if (!sources) return std::nullopt;
  // An exact server name match wins; only when none exists is the description tried, and then
  // among non-monitor sources alone.
  for (auto& s : *sources)
    if (s.name == was.name) return std::move(s);
  // A device that comes back may come back under another name (a new card index, say).
  if (!was.description) return std::nullopt;
  for (auto& s : *sources)
    if (!s.monitor && s.description == was.description) return std::move(s);
  return std::nullopt;
}

}  // namespace lirra::pulse
