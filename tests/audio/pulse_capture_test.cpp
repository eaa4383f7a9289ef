// The PulseAudio capture layer against a real daemon of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/input_devices.h"
#include "audio/pulse_capture.h"
#include "capture_rig.h"
#include "support/pulse_daemon.h"

namespace lirra {
namespace {

using testing::PipeSource;
using testing::PulseDaemon;

using testing::eventually;

class PulseLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(daemon_.start()); }

  std::shared_ptr<InputDevice> device_named(const std::string& name) {
    auto devices = host_->input_devices();
    if (!devices) return nullptr;
    for (auto& d : *devices)
      if (auto n = d->name(); n && *n == name) return d;
    return nullptr;
  }

  PulseDaemon daemon_;
  std::shared_ptr<CaptureHost> host_ = make_pulse_host();
};

TEST_F(PulseLayer, ListsSourcesInServerOrderWithoutMonitors) {
  daemon_.add_pipe_source({"first", "s16le", 48000, 2, "Test Microphone"});
  daemon_.pactl({"load-module", "module-null-sink", "sink_name=speakers"});
  daemon_.add_pipe_source({"second", "float32le", 44100, 1, "Second Mic"});
  auto devices = host_->input_devices();
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(input_device_names(*devices),
            (std::vector<std::string>{"Test Microphone", "Second Mic"}));
}

TEST_F(PulseLayer, DefaultConfigurationIsTheSourcesOwnSpec) {
  struct Case {
    PipeSource source;
    InputConfig expected;
  };
  const Case cases[] = {
      {{"a", "s16le", 48000, 2, "A"}, {48000, 2, SampleFormat::I16}},
      {{"b", "float32le", 44100, 1, "B"}, {44100, 1, SampleFormat::F32}},
      {{"c", "s32le", 16000, 1, "C"}, {16000, 1, SampleFormat::I32}},
      {{"d", "s24-32le", 48000, 2, "D"}, {48000, 2, SampleFormat::I24}},
      {{"e", "u8", 8000, 1, "E"}, {8000, 1, SampleFormat::U8}},
      {{"f", "s16be", 22050, 4, "F"}, {22050, 4, SampleFormat::I16}},
  };
  for (const auto& c : cases) daemon_.add_pipe_source(c.source);
  for (const auto& c : cases) {
    auto device = device_named(c.source.description);
    ASSERT_TRUE(device) << c.source.description;
    EXPECT_TRUE(device->supports_input());
    auto config = device->default_input_config();
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(*config, c.expected) << c.source.format;
  }
}

TEST_F(PulseLayer, DefaultDeviceIsTheServersDefaultSource) {
  daemon_.add_pipe_source({"one", "s16le", 48000, 2, "One"});
  daemon_.add_pipe_source({"two", "s16le", 48000, 2, "Two"});
  daemon_.pactl({"set-default-source", "two"});
  auto device = host_->default_input_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name().value(), "Two");
}

// On a machine without a microphone the server makes a sink's monitor the default source; the
// default device is never a monitor (they record what the speakers play).
TEST_F(PulseLayer, DefaultDeviceSkipsMonitorSources) {
  daemon_.pactl({"load-module", "module-null-sink", "sink_name=speakers"});
  daemon_.pactl({"set-default-source", "speakers.monitor"});
  EXPECT_EQ(host_->default_input_device(), nullptr) << "only a monitor: no default device";

  daemon_.pactl({"load-module", "module-null-sink", "sink_name=headphones"});
  daemon_.add_pipe_source({"first", "s16le", 48000, 2, "First Mic"});
  daemon_.add_pipe_source({"second", "s16le", 48000, 2, "Second Mic"});
  daemon_.pactl({"set-default-source", "headphones.monitor"});
  auto device = host_->default_input_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name().value(), "First Mic") << "the first source that is no monitor";
}

TEST_F(PulseLayer, NoDefaultSourceMeansNoDefaultDevice) {
  EXPECT_EQ(host_->default_input_device(), nullptr);
  auto devices = host_->input_devices();
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());
}

TEST_F(PulseLayer, NoServerMeansNoListAndNoDefault) {
  daemon_.add_pipe_source({"mic", "s16le", 48000, 2, "Mic"});
  daemon_.stop();
  auto devices = host_->input_devices();
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), "Could not connect to the sound server: Connection refused");
  EXPECT_EQ(host_->default_input_device(), nullptr);
}

// Samples arrive bit-exact in the callback's type, on the stream's own thread, and a source that
// goes away reaches the error callback.
TEST_F(PulseLayer, StreamDeliversFedSamplesAndReportsALostSource) {
  const auto source = daemon_.add_pipe_source({"mic", "s16le", 16000, 1, "Mic"});
  auto device = device_named("Mic");
  ASSERT_TRUE(device);
  std::mutex mu;
  std::vector<std::int16_t> got;
  std::atomic<int> errors{0};
  std::string error_text;
  auto stream = device->build_input_stream(
      {1, 16000}, SampleCallback<std::int16_t>([&](std::span<const std::int16_t> s) {
        std::lock_guard lock(mu);
        got.insert(got.end(), s.begin(), s.end());
      }),
      [&](const StreamError& e) {
        error_text = e.description;
        ++errors;
      });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());

  std::string bytes;
  std::vector<std::int16_t> sent(16000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = std::int16_t(i * 7919);
  bytes.assign(reinterpret_cast<const char*>(sent.data()), sent.size() * 2);
  {
    testing::FifoFeeder feed(source.fifo, bytes);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(mu);
      return got.size() >= sent.size();
    }));
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(got, sent);
  }

  daemon_.pactl({"unload-module", source.module});
  ASSERT_TRUE(eventually([&] { return errors > 0; }));
  stream->reset();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(error_text, "The input stream failed: Entity killed");
}

// The microphone end to end: capture_thread on the PulseAudio layer, fed with speech.

struct Encoding {
  const char* pulse;  // the pipe source's format
  const char* sox;    // sox's -e
  int bits;
};
constexpr Encoding kS16{"s16le", "signed-integer", 16};
constexpr Encoding kF32{"float32le", "floating-point", 32};
constexpr Encoding kS32{"s32le", "signed-integer", 32};

// espeak-ng speech as raw little-endian samples in the source's own layout.
std::string render_speech(const std::filesystem::path& dir, std::uint32_t rate, int channels,
                          const Encoding& e) {
  const auto wav = dir / "speech.wav", raw = dir / "speech.raw";
  EXPECT_EQ(testing::run_command({"espeak-ng", "-w", wav.string(),
                                  "Good morning everyone, and thank you for joining this call."})
                .status,
            0);
  EXPECT_EQ(testing::run_command({"sox", wav.string(), "-t", "raw", "-r", std::to_string(rate),
                                  "-e", e.sox, "-b", std::to_string(e.bits), "-c",
                                  std::to_string(channels), "-L", raw.string()})
                .status,
            0);
  std::ifstream in(raw, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mean square of the channel means, in dB.
double level_db(const std::string& bytes, int channels, const Encoding& e) {
  const std::size_t width = std::size_t(e.bits / 8), frames = bytes.size() / width / channels;
  double sum = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    double mean = 0;
    for (int c = 0; c < channels; ++c) {
      const char* p = bytes.data() + (f * channels + c) * width;
      if (e.bits == 16) {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        mean += v / 32768.0;
      } else if (e.sox[0] == 'f') {
        float v;
        std::memcpy(&v, p, 4);
        mean += v;
      } else {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        mean += v / 2147483648.0;
      }
    }
    mean /= channels;
    sum += mean * mean;
  }
  return 10 * std::log10(sum / double(frames));
}

double level_db(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (const auto v : samples) sum += (v / 32767.0) * (v / 32767.0);
  return 10 * std::log10(sum / double(samples.size()));
}

class Microphone : public PulseLayer {
 protected:
  std::filesystem::path wav() const { return daemon_.root() / "session.wav"; }
};

TEST_F(Microphone, RecordsWhatTheSourceHearsInEachAcceptedFormat) {
  struct Case {
    PipeSource source;
    Encoding encoding;
    std::optional<std::string> setting;
  };
  const Case cases[] = {
      // Named by its description while another source is the default.
      {{"testmic", kS16.pulse, 48000, 2, "Test Microphone"}, kS16, "Test Microphone"},
      {{"floatmic", kF32.pulse, 44100, 1, "Float Mic"}, kF32, std::nullopt},
      {{"widemic", kS32.pulse, 16000, 2, "Wide Mic"}, kS32, std::nullopt},
  };
  daemon_.add_pipe_source({"other", "s16le", 48000, 2, "Other Mic"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.format);
    const auto loaded = daemon_.add_pipe_source(c.source);
    daemon_.pactl({"set-default-source", c.setting ? "other" : c.source.name});
    const std::string speech =
        render_speech(daemon_.root(), c.source.rate, c.source.channels, c.encoding);
    const std::size_t frames = speech.size() / std::size_t(c.encoding.bits / 8) / c.source.channels;
    const double seconds = double(frames) / c.source.rate;
    ASSERT_GT(seconds, 1.0);

    testing::CaptureRig rig(host_, wav(), {.microphone = c.setting});
    auto report = rig.report();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(*report, c.source.description);
    testing::FifoFeeder feed(loaded.fifo, speech);
    // All but the last chunk of the speech; the last may still be on its way when it stops.
    const std::size_t expected = std::size_t(seconds * 10) - 1;
    ASSERT_TRUE(eventually([&] { return rig.drain_chunks() >= expected; }));
    rig.stop();

    const auto w = rig.wav();
    EXPECT_EQ(w.data, w.samples.size() * 2);
    EXPECT_EQ(w.samples.size(), rig.drain_chunks() * 1600);
    EXPECT_NEAR(double(w.samples.size()) / 16000, seconds, 0.2);
    EXPECT_NEAR(level_db(w.samples), level_db(speech, c.source.channels, c.encoding), 0.5);
    daemon_.pactl({"unload-module", loaded.module});
  }
}

TEST_F(Microphone, RefusesA24BitSource) {
  daemon_.add_pipe_source({"deep", "s24-32le", 48000, 2, "Deep Mic"});
  testing::CaptureRig rig(host_, wav());
  auto report = rig.report();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "Unsupported microphone format i24");
  rig.join();
  EXPECT_TRUE(eventually([&] { return testing::header_only(rig.wav()); }));
}

TEST_F(Microphone, AMissingDeviceNameFallsBackToTheDefaultSource) {
  daemon_.add_pipe_source({"a", "s16le", 48000, 2, "Array Mic"});
  daemon_.add_pipe_source({"b", "s16le", 48000, 1, "Headset Mic"});
  daemon_.pactl({"set-default-source", "b"});
  for (const char* setting : {"Unplugged Mic", "array mic"}) {
    testing::CaptureRig rig(host_, wav(), {.microphone = setting, .stop_at_start = true});
    auto report = rig.report();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(*report, "Headset Mic") << setting;
  }
}

TEST_F(Microphone, NoServerOrNoDefaultSourceIsNoMicrophone) {
  {
    testing::CaptureRig rig(host_, wav(), {.microphone = "Anything"});
    EXPECT_EQ(rig.report().error(), "No microphone found.");
  }
  {
    daemon_.pactl({"load-module", "module-null-sink", "sink_name=speakers"});
    daemon_.pactl({"set-default-source", "speakers.monitor"});
    testing::CaptureRig rig(host_, wav(), {.microphone = "Monitor of Null Output"});
    auto report = rig.report();
    ASSERT_FALSE(report) << "started on " << *report;
    EXPECT_EQ(report.error(), "No microphone found.");
  }
  daemon_.add_pipe_source({"mic", "s16le", 48000, 2, "Mic"});
  daemon_.stop();
  testing::CaptureRig rig(host_, wav(), {.microphone = "Mic"});
  EXPECT_EQ(rig.report().error(), "No microphone found.");
}

}  // namespace
}  // namespace lirra
