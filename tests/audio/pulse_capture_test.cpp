// The PulseAudio capture layer against a real daemon of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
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

// Keeps a pipe source's FIFO fed with one sample value, about twice as fast as it plays, for as
// long as it lives. A source loaded again makes a new FIFO: the writer opens the path again
// whenever its pipe breaks or is not there yet.
class SteadyFeed {
 public:
  SteadyFeed(std::filesystem::path fifo, std::int16_t value)
      : thread_([this, fifo = std::move(fifo), value] {
          signal(SIGPIPE, SIG_IGN);
          const std::vector<std::int16_t> block(320, value);  // 20 ms at 16 kHz
          int fd = -1;
          while (!quit_) {
            if (fd < 0) fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0 && write(fd, block.data(), block.size() * 2) < 0 && errno != EAGAIN) {
              close(fd);
              fd = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          if (fd >= 0) close(fd);
        }) {}
  ~SteadyFeed() {
    quit_ = true;
    thread_.join();
  }
  SteadyFeed(const SteadyFeed&) = delete;
  SteadyFeed& operator=(const SteadyFeed&) = delete;

 private:
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// What a stream's callbacks saw: samples counted by value, the error texts, and whether a
// callback ever ran while another did or after the stream was dropped.
class Observer {
 public:
  DataCallback data() {
    return SampleCallback<std::int16_t>([this](std::span<const std::int16_t> samples) {
      enter();
      {
        std::lock_guard lock(mu_);
        for (const auto v : samples) ++seen_[v];
      }
      leave();
    });
  }
  ErrorCallback error() {
    return [this](const StreamError& e) {
      enter();
      {
        std::lock_guard lock(mu_);
        errors_.push_back(e.description);
      }
      leave();
    };
  }

  std::size_t count(std::int16_t value) {
    std::lock_guard lock(mu_);
    return seen_[value];
  }
  std::vector<std::string> errors() {
    std::lock_guard lock(mu_);
    return errors_;
  }
  // True once more than a tenth of a second of value arrived beyond `since` samples.
  bool flows(std::int16_t value, std::size_t since) { return count(value) >= since + 1600; }

  // Call once the stream is destroyed.
  void dropped() { dropped_ = true; }
  bool overlapped() const { return overlapped_; }
  bool ran_after_drop() const { return after_drop_; }

 private:
  void enter() {
    if (dropped_) after_drop_ = true;
    if (inside_.exchange(true)) overlapped_ = true;
  }
  void leave() { inside_ = false; }

  std::mutex mu_;
  std::map<std::int16_t, std::size_t> seen_;
  std::vector<std::string> errors_;
  std::atomic<bool> inside_{false}, overlapped_{false}, dropped_{false}, after_drop_{false};
};

constexpr std::int16_t kMicValue = 1111, kOtherValue = -2222, kThirdValue = 3333;

class Reopening : public PulseLayer {
 protected:
  // How many of the server's clients are this program's streams or queries.
  int our_clients() {
    std::string out;
    daemon_.pactl({"list", "clients"}, &out);
    int n = 0;
    for (std::size_t at = 0; (at = out.find("application.name = \"Lirra\"", at)) != out.npos; ++at)
      ++n;
    return n;
  }

  static PipeSource mic(const std::string& name = "mic") {
    return {name, "s16le", 16000, 1, "Mic"};
  }
};

// A device named in the settings keeps its own source across outages: the source unloaded and
// loaded again (under its own name, or another name with its description), or the server killed
// and started again. Each outage is reported once; the data comes back through the same callback;
// the default source, fed too, is never taken instead.
TEST_F(Reopening, ANamedDeviceReopensItsSourceAfterEachOutage) {
  enum class Outage { Unload, UnloadRenamed, Crash };
  struct Case {
    const char* what;
    Outage outage;
    const char* error;
  };
  const Case cases[] = {
      {"unloaded", Outage::Unload, "The input stream failed: Entity killed"},
      {"unloaded, back under another name", Outage::UnloadRenamed,
       "The input stream failed: Entity killed"},
      {"server killed", Outage::Crash, "The input stream failed: Connection terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = daemon_.add_pipe_source(mic());
    auto other = daemon_.add_pipe_source({"other", "s16le", 16000, 1, "Other Mic"});
    daemon_.pactl({"set-default-source", "other"});
    auto device = device_named("Mic");
    ASSERT_TRUE(device);
    Observer seen;
    auto stream = device->build_input_stream({1, 16000}, seen.data(), seen.error());
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    SteadyFeed feed(loaded.fifo, kMicValue), feed_other(other.fifo, kOtherValue);
    ASSERT_TRUE(eventually([&] { return seen.flows(kMicValue, 0); }));

    for (std::size_t outage = 1; outage <= 2; ++outage) {
      SCOPED_TRACE("outage " + std::to_string(outage));
      if (c.outage == Outage::Crash) {
        daemon_.crash();
      } else {
        daemon_.pactl({"unload-module", loaded.module});
      }
      ASSERT_TRUE(eventually([&] { return seen.errors().size() == outage; }));
      const std::size_t before = seen.count(kMicValue);
      if (c.outage == Outage::Crash) {
        ASSERT_NO_FATAL_FAILURE(daemon_.restart());
        other = daemon_.add_pipe_source({"other", "s16le", 16000, 1, "Other Mic"});
        daemon_.pactl({"set-default-source", "other"});
      }
      // Under another name its FIFO is another file: its writer follows.
      std::optional<SteadyFeed> renamed_feed;
      if (c.outage == Outage::UnloadRenamed && outage == 1) {
        loaded = daemon_.add_pipe_source(mic("mic-2"));
        renamed_feed.emplace(loaded.fifo, kMicValue);
      } else {
        loaded = daemon_.add_pipe_source(mic());
      }
      ASSERT_TRUE(eventually([&] { return seen.flows(kMicValue, before); }));
      EXPECT_EQ(our_clients(), 1) << "the lost stream's connection is still there";
    }
    stream->reset();
    seen.dropped();
    EXPECT_EQ(seen.errors(), std::vector<std::string>(2, c.error));
    EXPECT_EQ(seen.count(kOtherValue), 0u) << "recorded the default source";
    EXPECT_FALSE(seen.overlapped());
    daemon_.pactl({"unload-module", loaded.module});
    daemon_.pactl({"unload-module", other.module});
  }
}

// The default device records whatever source is the default when its own goes: not the first
// source, and another one at the next outage.
TEST_F(Reopening, TheDefaultDeviceReopensTheDefaultSourceOfTheMoment) {
  const auto a = daemon_.add_pipe_source(mic("a"));
  const auto b = daemon_.add_pipe_source({"b", "s16le", 16000, 1, "B"});
  const auto c = daemon_.add_pipe_source({"c", "s16le", 16000, 1, "C"});
  daemon_.pactl({"set-default-source", "a"});
  auto device = host_->default_input_device();
  ASSERT_TRUE(device);
  Observer seen;
  auto stream = device->build_input_stream({1, 16000}, seen.data(), seen.error());
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->start());
  SteadyFeed feed_a(a.fifo, kMicValue), feed_b(b.fifo, kOtherValue), feed_c(c.fifo, kThirdValue);
  ASSERT_TRUE(eventually([&] { return seen.flows(kMicValue, 0); }));

  // A new default does not move a running stream; losing its source does.
  daemon_.pactl({"set-default-source", "c"});
  daemon_.pactl({"unload-module", a.module});
  ASSERT_TRUE(eventually([&] { return seen.flows(kThirdValue, 0); }));
  EXPECT_EQ(seen.count(kOtherValue), 0u);

  daemon_.pactl({"set-default-source", "b"});
  daemon_.pactl({"unload-module", c.module});
  ASSERT_TRUE(eventually([&] { return seen.flows(kOtherValue, 0); }));
  stream->reset();
  EXPECT_EQ(seen.errors(), std::vector<std::string>(2, "The input stream failed: Entity killed"));
  EXPECT_FALSE(seen.overlapped());
}

// Dropping a stream at any point of an outage ends its reopening: when the source comes back no
// callback runs, and no connection of the stream is left on the server.
TEST_F(Reopening, DroppingTheStreamEndsItsReopening) {
  enum class When { InTheOutage, AsTheSourceComesBack, WhileReopened };
  struct Case {
    const char* what;
    When when;
  };
  const Case cases[] = {
      {"in the outage", When::InTheOutage},
      {"as the source comes back", When::AsTheSourceComesBack},
      {"once reopened", When::WhileReopened},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = daemon_.add_pipe_source(mic());
    auto device = device_named("Mic");
    ASSERT_TRUE(device);
    Observer seen;
    auto stream = device->build_input_stream({1, 16000}, seen.data(), seen.error());
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->start());
    SteadyFeed feed(loaded.fifo, kMicValue);
    ASSERT_TRUE(eventually([&] { return seen.flows(kMicValue, 0); }));
    daemon_.pactl({"unload-module", loaded.module});
    ASSERT_TRUE(eventually([&] { return !seen.errors().empty(); }));

    if (c.when == When::InTheOutage) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // a few tries fail meanwhile
    } else {
      loaded = daemon_.add_pipe_source(mic());
      if (c.when == When::WhileReopened) {
        const std::size_t before = seen.count(kMicValue);
        ASSERT_TRUE(eventually([&] { return seen.flows(kMicValue, before); }));
      }
    }
    stream->reset();
    seen.dropped();
    if (c.when == When::InTheOutage) loaded = daemon_.add_pipe_source(mic());
    std::this_thread::sleep_for(std::chrono::seconds(1));  // time enough for a few tries
    EXPECT_FALSE(seen.ran_after_drop());
    EXPECT_EQ(our_clients(), 0);
    EXPECT_EQ(seen.errors().size(), 1u);
    EXPECT_FALSE(seen.overlapped());
    daemon_.pactl({"unload-module", loaded.module});
  }
}

// A stream built but never started reports its lost source as before and stays closed.
TEST_F(Reopening, AStreamNeverStartedDoesNotReopen) {
  auto loaded = daemon_.add_pipe_source(mic());
  auto device = device_named("Mic");
  ASSERT_TRUE(device);
  Observer seen;
  auto stream = device->build_input_stream({1, 16000}, seen.data(), seen.error());
  ASSERT_TRUE(stream) << stream.error();
  daemon_.pactl({"unload-module", loaded.module});
  ASSERT_TRUE(eventually([&] { return !seen.errors().empty(); }));
  loaded = daemon_.add_pipe_source(mic());
  SteadyFeed feed(loaded.fifo, kMicValue);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // time enough for a few tries
  EXPECT_EQ(seen.count(kMicValue), 0u);
  EXPECT_EQ(seen.errors(), std::vector<std::string>{"The input stream failed: Entity killed"});
  stream->reset();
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
