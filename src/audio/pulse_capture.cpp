/*
 * Adapts PulseAudio sources to the capture layer: PulseHost opens a fresh Connection for each
 * query, holds its loop lock while listing or resolving sources, and wraps each result in a
 * PulseDevice that keeps the SourceInfo and how a reopened stream should follow its source. A
 * device reports its description as its name and its sample spec as its default configuration, and
 * hands stream building to open_record_stream with that same source.
 */
#include "audio/pulse_capture.h"

#include <optional>
#include <string>

#include "audio/pulse_connection.h"
#include "audio/pulse_sources.h"
#include "audio/pulse_stream.h"

namespace lirra {
namespace {

using pulse::Connection;
using pulse::LoopLock;
using pulse::SourceInfo;

// Both byte orders map to one format; 24-bit sources map to I24 and 8-bit ones to U8 or I8, none
// of which capture_thread's data_callback accepts, so such a device ends at stream setup with an
// unsupported-format report.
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
  PulseDevice(SourceInfo source, pulse::Follow follow)
      : source_(std::move(source)), follow_(follow) {}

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
    return pulse::open_record_stream(source_, follow_, config, std::move(data), std::move(error));
  }

 private:
  SourceInfo source_;
  pulse::Follow follow_;
};

class PulseHost final : public CaptureHost {
 public:
  Result<InputDevices> input_devices() override {
    auto conn = Connection::open();
    if (!conn) return std::move(conn).take_error();
    Connection& c = **conn;
    // Declared after conn, so the lock is released before the connection's destructor disconnects
    // and stops the loop.
    LoopLock lock(c.loop());
    auto sources = pulse::list_sources(c);
    if (!sources) return err("Could not list the sound server's sources: " + c.error_text());
    InputDevices devices;
    // Listed devices follow their own source when a stream reopens, unlike the default device
    // below, which follows whatever source is the default.
    for (auto& s : *sources)
      if (!s.monitor)
        devices.push_back(std::make_shared<PulseDevice>(std::move(s), pulse::Follow::Source));
    return devices;
  }

  std::shared_ptr<InputDevice> default_input_device() override {
    auto conn = Connection::open();
    if (!conn) return nullptr;
    Connection& c = **conn;
    LoopLock lock(c.loop());
    auto source = pulse::default_source(c);
    if (!source) return nullptr;
    return std::make_shared<PulseDevice>(std::move(*source), pulse::Follow::Default);
  }
};

}  // namespace

std::shared_ptr<CaptureHost> make_pulse_host() {
  return std::make_shared<PulseHost>();
}

}  // namespace lirra
