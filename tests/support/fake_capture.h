// A fake capture layer for tests of the microphone and the session engine. A FakeDevice plays the
// samples it is given at its rate, format and channel count, in real time or faster, on a thread
// of its own; every operation can be made to fail, or to throw (a plain exception or a panic);
// FakeStreamLog tells what happened to its streams.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/capture_layer.h"
#include "runtime/panic.h"

namespace lirra::testing {

// The layer's operations, in the order the microphone asks them.
enum class FakeStep { List, Default, Name, SupportsInput, Config, Build, Start };

// An operation that throws instead of answering: a panic (the hook runs, then it unwinds) or a
// plain exception.
struct FakeThrow {
  FakeStep step;
  bool panic = false;
  std::string message = "capture layer broke";
};

inline void throw_at(const std::optional<FakeThrow>& t, FakeStep step) {
  if (!t || t->step != step) return;
  if (t->panic) panic(t->message);
  throw std::runtime_error(t->message);
}

// Interleaved samples of one of the formats a stream can deliver.
using FakeSamples = std::variant<std::vector<float>, std::vector<std::int16_t>,
                                 std::vector<std::uint16_t>, std::vector<std::int32_t>>;

struct FakeDeviceSpec {
  std::optional<std::string> name{};  // none: reading the name fails
  bool supports_input = true;
  // The default configuration, or the description its failure gives.
  Result<InputConfig> config = InputConfig{16000, 1, SampleFormat::F32};
  std::optional<std::string> build_error{};
  std::optional<std::string> start_error{};
  FakeSamples samples{};
  std::size_t repeat = 1;           // the samples are played this many times over
  std::size_t buffer_frames = 160;  // frames per data callback; the last buffer may be shorter
  double speed = 0;                 // 1: real time, 2: twice as fast; 0: no waiting at all
  std::size_t burst_on_start = 0;   // buffers delivered before start() returns
  std::optional<std::string> stream_error{};  // reported once every sample has been played
  // After each of the first `resumes` errors the samples are played again, as by a layer that
  // reopened the device; the last round ends without an error.
  std::size_t resumes = 0;
  std::optional<FakeThrow> throws{};  // a device step; Start throws after its burst
};

// What the streams of one device went through; shared with the test.
struct FakeStreamLog {
  std::atomic<int> built{0};
  std::atomic<int> started{0};
  std::atomic<int> dropped{0};
  std::atomic<std::size_t> buffers{0};
  std::atomic<std::size_t> samples{0};
};

namespace detail {

template <class T>
struct FakeSampleOf;
template <class T>
struct FakeSampleOf<SampleCallback<T>> {
  using type = T;
};

class FakeStream final : public InputStream {
 public:
  FakeStream(std::shared_ptr<const FakeDeviceSpec> spec, std::shared_ptr<FakeStreamLog> log,
             DataCallback data, ErrorCallback error)
      : spec_(std::move(spec)),
        log_(std::move(log)),
        data_(std::move(data)),
        error_(std::move(error)) {}

  ~FakeStream() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (player_.joinable()) player_.join();
    ++log_->dropped;
    // Releases what the callbacks own (the microphone's buffer sender) as the real layer does.
    data_ = DataCallback{};
    error_ = nullptr;
  }

  Result<void> start() override {
    if (spec_->start_error) return err(*spec_->start_error);
    ++log_->started;
    player_ = std::thread([this] { play(); });
    std::unique_lock lock(mu_);
    wake_.wait(lock, [&] { return delivered_ >= spec_->burst_on_start || finished_; });
    throw_at(spec_->throws, FakeStep::Start);
    return ok();
  }

 private:
  void play() {
    std::visit(
        [&](auto& callback) {
          using T = typename FakeSampleOf<std::decay_t<decltype(callback)>>::type;
          const auto& samples = std::get<std::vector<T>>(spec_->samples);
          const auto& config = spec_->config.value();
          const std::size_t step = spec_->buffer_frames * std::max<std::size_t>(config.channels, 1);
          const auto pause = std::chrono::duration<double>(
              spec_->speed > 0 ? double(spec_->buffer_frames) / config.sample_rate / spec_->speed
                               : 0);
          auto next = std::chrono::steady_clock::now();
          const std::size_t total = samples.size() * spec_->repeat;
          for (std::size_t round = 0; round <= spec_->resumes; ++round) {
            for (std::size_t played = 0; played < total; played += step) {
              const std::size_t at = played % samples.size();
              {
                std::unique_lock lock(mu_);
                if (spec_->speed > 0 && delivered_ >= spec_->burst_on_start) {
                  next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause);
                  wake_.wait_until(lock, next, [&] { return stopping_; });
                }
                if (stopping_) return;
              }
              const std::size_t n = std::min(step, samples.size() - at);
              if (n < step) played -= step - n;  // a repeat starts on the next buffer
              callback(std::span<const T>(samples.data() + at, n));
              ++log_->buffers;
              log_->samples += n;
              {
                std::lock_guard lock(mu_);
                ++delivered_;
              }
              wake_.notify_all();
            }
            if (spec_->stream_error && (spec_->resumes == 0 || round < spec_->resumes))
              error_(StreamError{*spec_->stream_error});
          }
        },
        data_);
    std::lock_guard lock(mu_);
    finished_ = true;
    wake_.notify_all();
  }

  std::shared_ptr<const FakeDeviceSpec> spec_;
  std::shared_ptr<FakeStreamLog> log_;
  DataCallback data_;
  ErrorCallback error_;
  std::thread player_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::size_t delivered_ = 0;
  bool stopping_ = false;
  bool finished_ = false;
};

}  // namespace detail

class FakeDevice final : public InputDevice {
 public:
  explicit FakeDevice(FakeDeviceSpec spec)
      : spec_(std::make_shared<const FakeDeviceSpec>(std::move(spec))),
        log_(std::make_shared<FakeStreamLog>()) {}

  Result<std::string> name() const override {
    throw_at(spec_->throws, FakeStep::Name);
    if (!spec_->name) return err("Failed to read the device name");
    return *spec_->name;
  }
  bool supports_input() const override {
    throw_at(spec_->throws, FakeStep::SupportsInput);
    return spec_->supports_input;
  }
  Result<InputConfig> default_input_config() const override {
    throw_at(spec_->throws, FakeStep::Config);
    return spec_->config;
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                          DataCallback data,
                                                          ErrorCallback error) const override {
    throw_at(spec_->throws, FakeStep::Build);
    if (spec_->build_error) return err(*spec_->build_error);
    if (!spec_->config) return err("The fake device has no configuration");
    const auto& own = spec_->config.value();
    if (config.channels != own.channels || config.sample_rate != own.sample_rate ||
        data.index() != spec_->samples.index())
      return err("The fake device plays another configuration");
    ++log_->built;
    return std::unique_ptr<InputStream>(
        std::make_unique<detail::FakeStream>(spec_, log_, std::move(data), std::move(error)));
  }

  const std::shared_ptr<FakeStreamLog>& log() const { return log_; }

 private:
  std::shared_ptr<const FakeDeviceSpec> spec_;
  std::shared_ptr<FakeStreamLog> log_;
};

class FakeHost final : public CaptureHost {
 public:
  std::optional<std::string> list_error;  // the device list cannot be had
  std::vector<std::shared_ptr<FakeDevice>> devices;
  std::shared_ptr<FakeDevice> default_device;  // null: no default device
  std::optional<FakeThrow> throws;             // List or Default

  Result<InputDevices> input_devices() override {
    throw_at(throws, FakeStep::List);
    if (list_error) return err(*list_error);
    return InputDevices(devices.begin(), devices.end());
  }
  std::shared_ptr<InputDevice> default_input_device() override {
    throw_at(throws, FakeStep::Default);
    return default_device;
  }
};

}  // namespace lirra::testing
