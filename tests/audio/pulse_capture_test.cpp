// The PulseAudio capture layer against a real daemon of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/input_devices.h"
#include "audio/pulse_capture.h"
#include "support/pulse_daemon.h"

namespace lirra {
namespace {

using testing::PipeSource;
using testing::PulseDaemon;

template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PulseLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(daemon_.start()); }
  void TearDown() override { daemon_.stop(); }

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

TEST_F(PulseLayer, NoDefaultSourceMeansNoDefaultDevice) {
  EXPECT_EQ(host_->default_input_device(), nullptr);
  auto devices = host_->input_devices();
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());
}

TEST(PulseLayerWithoutServer, NothingToListAndNoDefault) {
  const char* old = std::getenv("PULSE_SERVER");
  const std::string saved = old ? old : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/lirra/pulse.sock", 1);
  auto host = make_pulse_host();
  auto devices = host->input_devices();
  EXPECT_EQ(host->default_input_device(), nullptr);
  if (old)
    setenv("PULSE_SERVER", saved.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), "Could not connect to the sound server: Connection refused");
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

}  // namespace
}  // namespace lirra
