// The long-session soak: a 90-minute session of synthetic speech played faster than real time
// through the whole engine (fake capture layer, frame analysis, the metrics task, the stop and the
// save). It prints the slowest metrics tick and the heap growth; the checks are the limit event,
// heap growth bounded by the frame list, and the record reading back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "lib/metrics.h"
#include "lib/session_engine.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"
#include "support/fake_app.h"
#include "support/fake_capture.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kSpeed = 150;         // session seconds per real second
constexpr double kLoopSecs = 6;        // 4 s voiced, 2 s quiet
constexpr double kSessionSecs = 5412;  // past the 5400 s cap by two loops
constexpr std::uint32_t kRate = 16000;

// Syllable-like bursts of a gliding voice, then near silence.
std::vector<float> speech_loop() {
  std::vector<float> s(static_cast<std::size_t>(kLoopSecs * kRate));
  double phase = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / kRate;
    if (t < 4) {
      const double f0 = 150 + 40 * std::sin(2 * M_PI * 0.3 * t);
      phase += 2 * M_PI * f0 / kRate;
      const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
      s[i] = float(0.3 * envelope * (std::sin(phase) + 0.4 * std::sin(2 * phase)));
    } else {
      s[i] = float(0.0005 * std::sin(2 * M_PI * 50 * t));
    }
  }
  return s;
}

// Counts events and keeps the time of every metrics tick.
class SoakApp : public testing::FakeApp {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (event == "lirra://metrics") {
      std::lock_guard lock(mu_);
      ticks_.push_back(Clock::now());
      return;  // 21 600 payloads are not worth keeping
    }
    FakeApp::emit(event, std::move(payload));
  }
  std::vector<Clock::time_point> ticks() const {
    std::lock_guard lock(mu_);
    return ticks_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Clock::time_point> ticks_;
};

struct HeapPoint {
  std::size_t heap = 0;
  std::size_t frame_bytes = 0;
  double tick_us = 0;  // one metrics tick computed on a copy of the state at that point
};

HeapPoint measure(const SharedLiveState& live, const NudgeConfig& config) {
  HeapPoint p;
  LiveState copy;
  {
    auto state = live->lock();
    copy = *state;
    p.frame_bytes = state->frames.capacity() * sizeof(FramePoint);
  }
  const auto start = Clock::now();
  (void)metrics_tick(copy, config);
  p.tick_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  copy = LiveState{};
  const auto m = mallinfo2();
  p.heap = m.uordblks + m.hblkhd;  // every arena's chunks in use, and the mapped ones
  return p;
}

class Soak : public testing::TempDataHome {};

TEST_F(Soak, NinetyMinuteSessionThroughTheWholeEngine) {
  auto app = std::make_shared<SoakApp>();
  auto host = std::make_shared<testing::FakeHost>();
  testing::FakeDeviceSpec spec;
  spec.name = "Soak Mic";
  spec.samples = speech_loop();
  spec.repeat = static_cast<std::size_t>(kSessionSecs / kLoopSecs);
  spec.speed = kSpeed;
  auto device = testing::use_device(*host, std::move(spec));

  AsyncRuntime runtime{2, 2};
  AppState state;
  state.settings.lock()->keep_recordings = false;  // 170 MB of WAV would only test the disk
  SessionEngine engine;
  engine.app = app;
  engine.runtime = &runtime;
  engine.capture = host;
  engine.microphone_wait = testing::kHangLimit;  // a bound on a hang here, not a speed
  engine.metrics_period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.25 / kSpeed));

  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto live = (*state.session.lock())->live;
  const NudgeConfig config = nudge_config(*state.settings.lock());
  auto elapsed = [&] { return live->lock()->elapsed; };

  while (elapsed() < 600) std::this_thread::sleep_for(20ms);
  const HeapPoint early = measure(live, config);
  const std::size_t total = std::size_t(kSessionSecs * kRate);
  while (device->log()->samples < total) std::this_thread::sleep_for(50ms);
  while (elapsed() < kSessionSecs - 1) std::this_thread::sleep_for(20ms);
  const HeapPoint late = measure(live, config);

  auto stopped = testing::stop_and_wait(runtime, state, engine);
  ASSERT_TRUE(stopped.ok()) << stopped.error();

  std::size_t limits = 0;
  for (const auto& e : app->events()) limits += e.event == "lirra://limit";
  EXPECT_EQ(limits, 1u);

  // A tick's cost as the engine saw it: from when it was due (or the previous one ended) to its
  // event.
  const auto ticks = app->ticks();
  ASSERT_GT(ticks.size(), 21000u) << "four ticks a second of session clock up to the cap";
  double slowest_ms = 0;
  for (std::size_t k = 1; k < ticks.size(); ++k) {
    const Clock::time_point on_schedule = ticks[0] + long(k) * engine.metrics_period;
    const auto due = std::max(on_schedule, ticks[k - 1]);
    slowest_ms =
        std::max(slowest_ms, std::chrono::duration<double, std::milli>(ticks[k] - due).count());
  }

  const std::string id = stopped->substr(7, stopped->find('"', 7) - 7);
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_NEAR(record->summary.duration_secs, kSessionSecs, 0.1);
  EXPECT_GT(record->summary.talk_secs, 0.5 * kSessionSecs);
  EXPECT_FALSE(record->timeline.empty());
  EXPECT_EQ(parse_record(serialize_record(*record)).value(), *record);

  const double growth_mb = (double(late.heap) - double(early.heap)) / 1e6;
  const double frames_mb = (double(late.frame_bytes) - double(early.frame_bytes)) / 1e6;
  std::printf(
      "soak: %zu metrics ticks, slowest %.3f ms (period %.3f ms); one tick on the state at 10 min "
      "%.0f us, at 90 min %.0f us; heap %.1f MB -> %.1f MB (+%.1f MB; frame list +%.1f MB)\n",
      ticks.size(), slowest_ms,
      std::chrono::duration<double, std::milli>(engine.metrics_period).count(), early.tick_us,
      late.tick_us, early.heap / 1e6, late.heap / 1e6, growth_mb, frames_mb);
  // The frame list may hold up to twice its length in capacity; anything else is a leak or a
  // backlog.
  EXPECT_LT(growth_mb, frames_mb + 4.0);
}

}  // namespace
}  // namespace lirra
