#include "audio/pulse_stream.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "audio/pulse_connection.h"
#include "runtime/panic.h"

namespace lirra::pulse {
namespace {

constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;
// Between tries to reopen a lost source: soon enough that little speech is missed, seldom enough
// not to load a server that is still starting.
constexpr auto kRetry = std::chrono::milliseconds(300);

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

// The source's own channel map when it has as many channels as the stream, else the default one.
pa_channel_map channel_map_for(const SourceInfo& source, const pa_sample_spec& spec) {
  pa_channel_map map = source.map;
  if (map.channels != spec.channels || !pa_channel_map_valid(&map))
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  return map;
}

// What every record stream of one InputStream shares: the caller's callbacks, and who to tell
// when the stream is lost.
struct Callbacks {
  Deliver deliver;
  ErrorCallback error;
  std::function<void()> lost;
};

// One pa_stream on one connection; its callbacks run on the connection's loop thread. A failure
// counts once the stream is armed, and only once: it reaches the error callback, then lost.
class RecordStream {
 public:
  // The first stream is armed when it is ready, as its caller holds it before start(); a
  // reopened one only once it runs, so that a try that fails half way stays silent.
  RecordStream(std::unique_ptr<Connection> conn, Callbacks& callbacks, bool arm_on_ready)
      : conn_(std::move(conn)), callbacks_(callbacks), arm_on_ready_(arm_on_ready) {}

  ~RecordStream() {
    if (stream_) {
      LoopLock lock(conn_->loop());
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    conn_.reset();  // ends the main loop thread: no callback of this stream runs after
  }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  Result<void> connect(const SourceInfo& source, const pa_sample_spec& spec) {
    const pa_channel_map map = channel_map_for(source, spec);
    LoopLock lock(conn_->loop());
    stream_ = pa_stream_new(conn_->context(), "Microphone", &spec, &map);
    if (!stream_) return err("Could not open the input stream: " + conn_->error_text());
    pa_stream_set_state_callback(stream_, on_state, this);
    pa_stream_set_read_callback(stream_, on_read, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's default
    // The server's own fragment can be two seconds; live metrics want a steady trickle.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    // A lost source is reopened by the stream itself, never moved by the server.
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

  Result<void> uncork() {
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
    if (!armed_) {
      // A failure while unarmed went unheard: only a stream still running may be armed.
      if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return err("Could not start the input stream: " + conn_->error_text());
      armed_ = true;
    }
    return ok();
  }

 private:
  // A server that goes away fails the context, which fails its streams: this sees that too.
  static void on_state(pa_stream* s, void* u) {
    auto* self = static_cast<RecordStream*>(u);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
      self->ready_ = true;
      if (self->arm_on_ready_) self->armed_ = true;
    }
    if (!PA_STREAM_IS_GOOD(state))
      self->report("The input stream failed: " + self->conn_->error_text());
    Connection::signal(self->conn_->loop());
  }

  static void on_read(pa_stream* s, std::size_t, void* u) {
    auto* self = static_cast<RecordStream*>(u);
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t n = 0;
      if (pa_stream_peek(s, &data, &n) < 0) {
        self->report("Could not read the input stream: " + self->conn_->error_text());
        return;
      }
      if (n == 0) return;
      if (data) self->callbacks_.deliver(data, n);  // a null fragment with a size is a hole
      pa_stream_drop(s);
    }
  }

  void report(std::string description) {
    if (!armed_ || reported_) return;
    reported_ = true;
    callbacks_.error(StreamError{std::move(description)});
    callbacks_.lost();
  }

  std::unique_ptr<Connection> conn_;
  Callbacks& callbacks_;
  const bool arm_on_ready_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool armed_ = false;
  bool reported_ = false;
};

// The caller's stream. Once started, a thread of its own waits for the running record stream to
// be lost, tears it down (a connection must never be destroyed on its own loop thread) and tries
// to open a new one until one runs. At most one record stream exists at a time, so the callbacks
// never run concurrently.
class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(const SourceInfo& source, Follow follow, const pa_sample_spec& spec,
                   Deliver deliver, ErrorCallback error)
      : source_(source),
        follow_(follow),
        spec_(spec),
        callbacks_{std::move(deliver), std::move(error), [this] { on_lost(); }} {}

  ~PulseInputStream() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (reopener_.joinable()) reopener_.join();
    current_.reset();  // before the callbacks it uses are released
  }

  Result<void> open() {
    auto conn = Connection::open();
    if (!conn) return std::move(conn).take_error();
    current_ = std::make_unique<RecordStream>(std::move(*conn), callbacks_, true);
    return current_->connect(source_, spec_);
  }

  Result<void> start() override {
    if (reopener_.joinable()) return ok();  // running: the record stream is the reopener's now
    if (auto started = current_->uncork(); !started) return started;
    reopener_ = std::thread([this] {
      run_guarded([&] {
        set_thread_name("audio-reopen");
        keep_open();
      });
    });
    return ok();
  }

 private:
  // On the lost stream's loop thread, with its loop lock held: never waits for the reopener.
  void on_lost() {
    {
      std::lock_guard lock(mu_);
      lost_ = true;
    }
    wake_.notify_all();
  }

  void keep_open() {
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || lost_; });
      if (stop_) return;
      lock.unlock();
      current_.reset();
      lock.lock();
      lost_ = false;
      // Each try waits its turn first: a source that just went is seldom back at once.
      while (!wake_.wait_for(lock, kRetry, [&] { return stop_; })) {
        lock.unlock();
        auto fresh = reopen();
        lock.lock();
        if (fresh) {
          current_ = std::move(fresh);
          break;
        }
      }
    }
  }

  bool stopping() {
    std::lock_guard lock(mu_);
    return stop_;
  }

  // One try: a fresh connection (the server may have restarted), the source as it is now, the
  // stream's own format (the server converts), running at once. Null when any step fails.
  std::unique_ptr<RecordStream> reopen() {
    auto conn = Connection::open();
    if (!conn || stopping()) return nullptr;
    std::optional<SourceInfo> source;
    {
      LoopLock lock((*conn)->loop());
      source = follow_ == Follow::Default ? default_source(**conn) : same_source(**conn, source_);
    }
    if (!source || stopping()) return nullptr;
    auto stream = std::make_unique<RecordStream>(std::move(*conn), callbacks_, false);
    if (!stream->connect(*source, spec_) || !stream->uncork()) return nullptr;
    return stream;
  }

  const SourceInfo source_;
  const Follow follow_;
  const pa_sample_spec spec_;
  Callbacks callbacks_;
  // Owned by the caller's thread until start(), by the reopener after.
  std::unique_ptr<RecordStream> current_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mu_
  bool lost_ = false;  // guarded by mu_
  std::thread reopener_;
};

}  // namespace

Result<std::unique_ptr<InputStream>> open_record_stream(const SourceInfo& source, Follow follow,
                                                        const StreamConfig& config,
                                                        DataCallback data, ErrorCallback error) {
  auto format = wire_format(data_callback_format(data));
  if (!format) return std::move(format).take_error();
  pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
  if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    return err("The sound server cannot record " + std::to_string(config.channels) +
               " channels at " + std::to_string(config.sample_rate) + " Hz");

  auto stream = std::make_unique<PulseInputStream>(
      source, follow, spec, typed_delivery(std::move(data)), std::move(error));
  if (auto opened = stream->open(); !opened) return std::move(opened).take_error();
  return std::unique_ptr<InputStream>(std::move(stream));
}

}  // namespace lirra::pulse
