// A session engine wired to fakes for headless tests: a fake app, the fake capture layer with one
// tone device, a two-thread runtime, waits as long as the hang limit, and stop_session run to its
// answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/session_engine.h"
#include "support/fake_app.h"
#include "support/fake_capture.h"
#include "support/hang_limit.h"
#include "support/temp_data_home.h"

namespace lirra::testing {

// `seconds` of a 200 Hz tone at 16 kHz; `burst` buffers of it are delivered before start() returns.
inline FakeDeviceSpec tone_spec(double seconds = 1, std::size_t burst = 1000) {
  FakeDeviceSpec spec;
  spec.name = "Fake Mic";
  std::vector<float> tone(std::size_t(16000 * seconds));
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.3f * float(std::sin(2 * M_PI * 200 * double(i) / 16000.0));
  spec.samples = std::move(tone);
  spec.burst_on_start = burst;
  return spec;
}

// Makes a device of `spec` the host's only and default one.
inline std::shared_ptr<FakeDevice> use_device(FakeHost& host, FakeDeviceSpec spec) {
  auto device = std::make_shared<FakeDevice>(std::move(spec));
  host.devices = {device};
  host.default_device = device;
  return device;
}

// Tasks answer default-constructible values, so the Result travels inside an optional.
// (Coroutine lambdas must not capture: the closure is gone when the body resumes.)
inline Result<std::string> stop_and_wait(AsyncRuntime& runtime, AppState& state,
                                         const SessionEngine& engine) {
  auto task = runtime.spawn(
      [](AppState& st,
         const SessionEngine& en) -> boost::asio::awaitable<std::optional<Result<std::string>>> {
        co_return co_await stop_session(st, en);
      }(state, engine));
  EXPECT_TRUE(task.wait_for(kHangLimit));
  auto answer = task.take();
  if (!answer || !*answer) return err("the stop task panicked");
  return std::move(**answer);
}

class EngineFixture : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    use_device(tone_spec());
    engine.app = app;
    engine.runtime = &runtime;
    engine.capture = host;
    // The engine's own waits bound hangs here: a loaded machine may take its time to start the
    // fake microphone or to end the transcription. A test of a wait that runs out sets its own.
    engine.microphone_wait = kHangLimit;
    engine.transcription_wait = kHangLimit;
    engine.metrics_period = std::chrono::milliseconds(5);
  }
  std::shared_ptr<FakeDevice> use_device(FakeDeviceSpec spec) {
    return testing::use_device(*host, std::move(spec));
  }
  Result<std::string> stop() { return stop_and_wait(runtime, state, engine); }

  AsyncRuntime runtime{2, 2};
  AppState state;
  SessionEngine engine;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
};

}  // namespace lirra::testing
