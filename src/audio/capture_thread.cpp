#include "audio/capture_thread.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/input_callbacks.h"
#include "audio/processing.h"
#include "runtime/panic.h"

namespace lirra {
namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(50);

// The first device whose name is exactly the setting, else the default device.
Result<std::shared_ptr<InputDevice>> choose_device(CaptureHost& host,
                                                   const std::optional<std::string>& microphone) {
  if (microphone) {
    if (auto devices = host.input_devices()) {
      for (auto& device : *devices)
        if (auto name = device->name(); name && *name == *microphone) return device;
    }
  }
  if (auto device = host.default_input_device()) return device;
  return err("No microphone found.");
}

// Whether the stream is in an outage, between the layer's error and the audio coming again. The
// error callback and the data callback may run on different threads of the layer.
class Outage {
 public:
  Outage(std::string name, MicrophoneWatch watch)
      : name_(std::move(name)), watch_(std::move(watch)) {}

  void failed(const StreamError& e) {
    on_stream_error(e);
    if (!lost_.exchange(true) && watch_.lost) watch_.lost(name_, e.description);
  }
  void heard() {
    if (lost_.load(std::memory_order_relaxed) && lost_.exchange(false) && watch_.back)
      watch_.back(name_);
  }

 private:
  std::string name_;
  MicrophoneWatch watch_;
  std::atomic<bool> lost_{false};
};

template <class T, auto OnInput>
DataCallback mono_callback(std::size_t channels, Sender<MonoBuffer> buffers,
                           std::shared_ptr<Outage> outage) {
  return SampleCallback<T>([channels, buffers = std::move(buffers),
                            outage = std::move(outage)](std::span<const T> data) {
    outage->heard();
    OnInput(data, channels, buffers);
  });
}

// The data callback of an accepted format, owning the buffer channel's only sender.
std::optional<DataCallback> data_callback(SampleFormat format, std::size_t channels,
                                          Sender<MonoBuffer>& buffers,
                                          const std::shared_ptr<Outage>& outage) {
  switch (format) {
    case SampleFormat::F32:
      return mono_callback<float, on_input_f32>(channels, std::move(buffers), outage);
    case SampleFormat::I16:
      return mono_callback<std::int16_t, on_input_i16>(channels, std::move(buffers), outage);
    case SampleFormat::U16:
      return mono_callback<std::uint16_t, on_input_u16>(channels, std::move(buffers), outage);
    case SampleFormat::I32:
      return mono_callback<std::int32_t, on_input_i32>(channels, std::move(buffers), outage);
    default:
      return std::nullopt;
  }
}

// The processing thread with the sender that feeds it. However the audio thread leaves, an
// exception's way included, the sender still held here goes and the thread is joined: it drains
// what was queued, closes the chunk channel and finalises the recording. The data callback and the
// stream that own the handed-on sender are locals declared after this, so they are gone first.
class ProcessingThread {
 public:
  ProcessingThread(std::uint32_t sample_rate, CaptureThreadArgs& args)
      : ProcessingThread(sample_rate, args, make_channel<MonoBuffer>()) {}
  ~ProcessingThread() {
    buffers.reset();
    thread_.join();
  }
  ProcessingThread(const ProcessingThread&) = delete;
  ProcessingThread& operator=(const ProcessingThread&) = delete;

  // The buffer channel's sender, until the data callback takes it.
  Sender<MonoBuffer> buffers;

 private:
  ProcessingThread(std::uint32_t sample_rate, CaptureThreadArgs& args,
                   std::pair<Sender<MonoBuffer>, Receiver<MonoBuffer>> channel)
      : buffers(std::move(channel.first)),
        thread_([state = make_processing_state(sample_rate, std::move(channel.second),
                                               std::move(args.writer), std::move(args.live),
                                               std::move(args.paused_flag),
                                               std::move(args.chunk_sender))]() mutable {
          run_guarded([&] {
            set_thread_name("audio-processing");
            process_audio(std::move(state));
          });
        }) {}

  std::thread thread_;
};

}  // namespace

void capture_thread(std::shared_ptr<CaptureHost> host, CaptureThreadArgs args) {
  // Before the processing thread exists a failure only reports: leaving releases the writer
  // (which completes its header) and the chunk sender (which closes the chunk channel).
  auto device = choose_device(*host, args.microphone);
  if (!device) {
    args.ready.send(std::move(device).take_error());
    return;
  }
  if (!(*device)->supports_input()) {
    args.ready.send(err("Microphone unavailable: " + std::string(kNotAnInputDevice)));
    return;
  }
  auto config = (*device)->default_input_config();
  if (!config) {
    args.ready.send(err("Microphone unavailable: " + config.error()));
    return;
  }
  auto name = (*device)->name();
  std::string reported = name ? std::move(*name) : "Default microphone";

  ProcessingThread processing(config->sample_rate, args);

  // From here every way out ends with the processing thread joined (see ProcessingThread).
  const auto fail = [&](std::string text) { args.ready.send(err(std::move(text))); };
  const std::size_t channels = std::max<std::uint16_t>(config->channels, 1);
  auto outage = std::make_shared<Outage>(reported, std::move(args.watch));
  auto callback = data_callback(config->format, channels, processing.buffers, outage);
  if (!callback)
    return fail("Unsupported microphone format " + std::string(sample_format_name(config->format)));
  auto stream =
      (*device)->build_input_stream({config->channels, config->sample_rate}, std::move(*callback),
                                    [outage](const StreamError& e) { outage->failed(e); });
  if (!stream) return fail(stream.error());
  if (auto started = (*stream)->start(); !started) {
    stream->reset();
    return fail(started.error());
  }

  if (args.ready.send(StartReport(std::move(reported)))) {
    while (!args.stop_flag->load()) std::this_thread::sleep_for(kStopPoll);
  }
  // Leaving drops the stream (and with it the data callback and the buffer channel's sender)
  // before the processing thread is joined.
}

}  // namespace lirra
