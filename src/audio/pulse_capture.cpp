#include "audio/pulse_capture.h"

#include <optional>
#include <string>

#include "audio/pulse_connection.h"
#include "audio/pulse_stream.h"

namespace lirra {
namespace {

using pulse::Connection;
using pulse::LoopLock;
using pulse::SourceInfo;

std::optional<SampleFormat> sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
      return SampleFormat::I8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I24;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    default:
      return std::nullopt;
  }
}

class PulseDevice final : public InputDevice {
 public:
  explicit PulseDevice(SourceInfo source) : source_(std::move(source)) {}

  Result<std::string> name() const override {
    if (!source_.description) return err("The source has no description");
    return *source_.description;
  }

  // Every source records, monitor sources too.
  bool supports_input() const override { return true; }

  Result<InputConfig> default_input_config() const override {
    const auto format = sample_format_of(source_.spec.format);
    if (!format) return err("Device audio format could not be mapped to a supported format");
    return InputConfig{source_.spec.rate, source_.spec.channels, *format};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                          DataCallback data,
                                                          ErrorCallback error) const override {
    return pulse::open_record_stream(source_, config, std::move(data), std::move(error));
  }

 private:
  SourceInfo source_;
};

struct SourceQuery {
  pa_threaded_mainloop* loop;
  std::vector<SourceInfo> sources;
};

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

// Every source of the server, in its order; none when the list cannot be had. With the lock held.
std::optional<std::vector<SourceInfo>> list_sources(Connection& c) {
  SourceQuery q{c.loop(), {}};
  if (!c.finish(pa_context_get_source_info_list(c.context(), collect_source, &q)))
    return std::nullopt;
  return std::move(q.sources);
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  std::optional<std::string> default_source;
};

class PulseHost final : public CaptureHost {
 public:
  Result<InputDevices> input_devices() override {
    auto conn = Connection::open();
    if (!conn) return std::move(conn).take_error();
    Connection& c = **conn;
    LoopLock lock(c.loop());
    auto sources = list_sources(c);
    if (!sources) return err("Could not list the sound server's sources: " + c.error_text());
    InputDevices devices;
    for (auto& s : *sources)
      if (!s.monitor) devices.push_back(std::make_shared<PulseDevice>(std::move(s)));
    return devices;
  }

  std::shared_ptr<InputDevice> default_input_device() override {
    auto conn = Connection::open();
    if (!conn) return nullptr;
    Connection& c = **conn;
    LoopLock lock(c.loop());
    ServerQuery server{c.loop(), {}};
    pa_operation* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* u) {
          auto* q = static_cast<ServerQuery*>(u);
          if (info && info->default_source_name && *info->default_source_name)
            q->default_source = info->default_source_name;
          Connection::signal(q->loop);
        },
        &server);
    if (!c.finish(op) || !server.default_source) return nullptr;
    SourceQuery q{c.loop(), {}};
    if (!c.finish(pa_context_get_source_info_by_name(c.context(), server.default_source->c_str(),
                                                     collect_source, &q)) ||
        q.sources.empty())
      return nullptr;
    if (!q.sources.front().monitor)
      return std::make_shared<PulseDevice>(std::move(q.sources.front()));
    // Without a microphone the server makes a sink's monitor the default source, which records
    // what the speakers play: take the first real source instead.
    auto sources = list_sources(c);
    if (!sources) return nullptr;
    for (auto& s : *sources)
      if (!s.monitor) return std::make_shared<PulseDevice>(std::move(s));
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<CaptureHost> make_pulse_host() {
  return std::make_shared<PulseHost>();
}

}  // namespace lirra
