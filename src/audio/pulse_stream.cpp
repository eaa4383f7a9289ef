#include "audio/pulse_stream.h"

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "audio/pulse_connection.h"

namespace lirra::pulse {
namespace {

constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;

template <class F>
struct SampleOf;
template <class T>
struct SampleOf<SampleCallback<T>> {
  using type = T;
};

Result<pa_sample_format_t> wire_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    default:
      return err("The sound server does not record " + std::string(sample_format_name(format)) +
                 " samples");
  }
}

// Raw bytes of one peeked fragment, handed to the typed callback.
using Deliver = std::function<void(const void*, std::size_t)>;

Deliver typed_delivery(DataCallback data) {
  return std::visit(
      [](auto& callback) -> Deliver {
        using T = typename SampleOf<std::decay_t<decltype(callback)>>::type;
        // The copy keeps the samples aligned; the scratch keeps its storage between fragments.
        // Fragments hold whole frames, so a partial sample never occurs.
        return [callback = std::move(callback), scratch = std::vector<T>()](const void* bytes,
                                                                            std::size_t n) mutable {
          scratch.resize(n / sizeof(T));
          std::memcpy(scratch.data(), bytes, scratch.size() * sizeof(T));
          callback(std::span<const T>(scratch));
        };
      },
      data);
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<Connection> conn, Deliver deliver, ErrorCallback error)
      : conn_(std::move(conn)), deliver_(std::move(deliver)), error_(std::move(error)) {}

  ~PulseInputStream() override {
    if (stream_) {
      LoopLock lock(conn_->loop());
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    conn_.reset();  // ends the main loop thread before the callbacks are released
  }

  Result<void> connect(const SourceInfo& source, const pa_sample_spec& spec,
                       const pa_channel_map& map) {
    LoopLock lock(conn_->loop());
    stream_ = pa_stream_new(conn_->context(), "Microphone", &spec, &map);
    if (!stream_) return err("Could not open the input stream: " + conn_->error_text());
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's default
    // The server's own fragment can be two seconds; live metrics want a steady trickle.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, source.name.c_str(), &attr, flags) < 0)
      return err("Could not open the input stream: " + conn_->error_text());
    conn_->wait([&] { return ready_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
    if (!ready_) {
      const bool failed = !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
      return err("Could not open the input stream: " + (failed ? conn_->error_text() : "Timeout"));
    }
    return ok();
  }

  Result<void> start() override {
    LoopLock lock(conn_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
      return err("Could not start the input stream: " + conn_->error_text());
    struct Uncork {
      pa_threaded_mainloop* loop;
      int success = 0;
    } uncork{conn_->loop()};
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* u) {
          auto* d = static_cast<Uncork*>(u);
          d->success = success;
          Connection::signal(d->loop);
        },
        &uncork);
    if (!conn_->finish(op) || !uncork.success)
      return err("Could not start the input stream: " + conn_->error_text());
    return ok();
  }

 private:
  static void on_state(pa_stream* s, void* u) {
    auto* self = static_cast<PulseInputStream*>(u);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) self->ready_ = true;
    if (!PA_STREAM_IS_GOOD(state) && self->ready_)
      self->report("The input stream failed: " + self->conn_->error_text());
    Connection::signal(self->conn_->loop());
  }

  static void on_read(pa_stream* s, std::size_t, void* u) {
    auto* self = static_cast<PulseInputStream*>(u);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0) {
        self->report("Could not read the input stream: " + self->conn_->error_text());
        return;
      }
      if (n == 0) return;
      if (data) self->deliver_(data, n);  // a null fragment with a size is a hole: skip it
      pa_stream_drop(s);
    }
  }

  void report(std::string description) {
    if (reported_) return;
    reported_ = true;
    error_(StreamError{std::move(description)});
  }

  std::unique_ptr<Connection> conn_;
  Deliver deliver_;
  ErrorCallback error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool reported_ = false;
};

}  // namespace

Result<std::unique_ptr<InputStream>> open_record_stream(const SourceInfo& source,
                                                        const StreamConfig& config,
                                                        DataCallback data, ErrorCallback error) {
  auto format = wire_format(data_callback_format(data));
  if (!format) return std::move(format).take_error();
  pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
  if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    return err("The sound server cannot record " + std::to_string(config.channels) +
               " channels at " + std::to_string(config.sample_rate) + " Hz");
  pa_channel_map map = source.map;
  if (map.channels != spec.channels || !pa_channel_map_valid(&map))
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

  auto conn = Connection::open();
  if (!conn) return std::move(conn).take_error();
  auto stream = std::make_unique<PulseInputStream>(
      std::move(*conn), typed_delivery(std::move(data)), std::move(error));
  if (auto connected = stream->connect(source, spec, map); !connected)
    return std::move(connected).take_error();
  return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace lirra::pulse
