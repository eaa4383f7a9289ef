#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <fstream>

#include "lib/session_engine.h"
#include "lib/state_commands.h"
#include "runtime/panic.h"
#include "store/files.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeDeviceSpec;
using testing::tone_spec;

class SessionEngineTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    overlay = app->add_window("overlay");
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app->events())
      if (e.event != "lirra://metrics") names.push_back(e.event + " " + e.payload);
    return names;
  }

  std::shared_ptr<testing::FakeWindow> overlay;
};

TEST_F(SessionEngineTest, LiveSessionFromStartToSavedRecord) {
  auto started = start_session(state, engine, std::nullopt, std::string(""));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, R"({"device":"Fake Mic","transcribing":false})");
  EXPECT_EQ(start_session(state, engine, std::nullopt, std::nullopt).error(), "Already listening.");
  EXPECT_TRUE(overlay->calls.empty()) << "a live session leaves the overlay alone";

  auto stopped = stop();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped->rfind(R"({"id":")", 0), 0u);
  const std::string id = stopped->substr(7, stopped->find('"', 7) - 7);
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(record->transcribed);
  EXPECT_TRUE(record->has_audio);
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9) << "31 whole frames of one second";
  EXPECT_EQ(record->timeline.size(), 11u);
  EXPECT_TRUE(fs::exists(sessions() / (id + ".wav")));
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"lirra://session false", "lirra://sessions-changed null"}));
  EXPECT_EQ(stop().error(), "Not listening.");
}

TEST_F(SessionEngineTest, PracticeHidesAndShowsTheOverlay) {
  for (const char* not_practice : {"Practice", "practice "}) {
    ASSERT_TRUE(start_session(state, engine, std::string(not_practice), std::nullopt).ok());
    ASSERT_TRUE(stop().ok());
  }
  EXPECT_TRUE(overlay->calls.empty());
  ASSERT_TRUE(start_session(state, engine, std::string("practice"), std::nullopt).ok());
  EXPECT_EQ(overlay->calls, std::vector<std::string>{"hide"});
  ASSERT_TRUE(stop().ok());
  EXPECT_EQ(overlay->calls, (std::vector<std::string>{"hide", "show"}));
  EXPECT_EQ(event_names()[4], "lirra://session true");
}

TEST_F(SessionEngineTest, RecordingFollowsTheSetting) {
  state.settings.lock()->keep_recordings = false;
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok());
  const std::string id = stopped->substr(7, stopped->find('"', 7) - 7);
  EXPECT_FALSE(fs::exists(sessions() / (id + ".wav")));
  EXPECT_FALSE(load_record(id)->has_audio);
}

TEST_F(SessionEngineTest, MicrophoneFailures) {
  auto spec = tone_spec();
  spec.start_error = "device unplugged";
  use_device(spec);
  auto failed = start_session(state, engine, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("device unplugged"), std::string::npos) << failed.error();
  EXPECT_FALSE(*state.session.lock());

  host->devices.clear();
  host->default_device = nullptr;
  EXPECT_EQ(start_session(state, engine, std::nullopt, std::nullopt).error(),
            "No microphone found.");
  EXPECT_TRUE(event_names().empty()) << "a failed start announces nothing";
  EXPECT_EQ(stop().error(), "Not listening.");
}

TEST_F(SessionEngineTest, PoisonedStateOrFailedSaveSavesNothing) {
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto live = (*state.session.lock())->live;
  auto hook = set_panic_hook([](const PanicInfo&) {});
  run_guarded([&] {
    auto g = live->lock();
    panic("analysis failed");
  });
  set_panic_hook(hook);
  EXPECT_EQ(stop().error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(*state.session.lock()) << "the session is over all the same";

  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  const std::string id = std::to_string((*state.session.lock())->live->lock()->started_at);
  fs::create_directories(sessions() / (id + ".json"));  // a folder where the record goes
  auto failed = stop();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  for (const auto& e : event_names()) EXPECT_NE(e, "lirra://sessions-changed null");
}

TEST_F(SessionEngineTest, PauseStopsTheSessionClock) {
  auto spec = tone_spec();
  spec.samples = std::vector<float>(16000 * 20, 0.1f);
  spec.burst_on_start = 0;
  spec.speed = 1;
  auto device = use_device(spec);
  EXPECT_EQ(set_paused(state, true).error(), "Not listening.");
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto live = (*state.session.lock())->live;
  auto elapsed = [&] { return live->lock()->elapsed; };
  auto frames = [&] { return live->lock()->frames.size(); };
  ASSERT_TRUE(testing::eventually([&] { return elapsed() >= 0.2; }));
  ASSERT_TRUE(set_paused(state, true).ok());
  const std::size_t at_pause = frames();
  const std::size_t buffers = device->log()->buffers;
  ASSERT_TRUE(testing::eventually([&] { return device->log()->buffers >= buffers + 30; }))
      << "the microphone goes on while paused";
  // A buffer already under analysis may still complete one frame; nothing after it counts.
  const std::size_t held = frames();
  EXPECT_LE(held, at_pause + 1) << "no audio is analysed while paused";
  const double clock = elapsed();
  ASSERT_TRUE(set_paused(state, false).ok());
  EXPECT_TRUE(testing::eventually([&] { return elapsed() > clock; })) << "resumed";
  ASSERT_TRUE(stop().ok());
}

TEST_F(SessionEngineTest, SameSecondReplacesTheEarlierSessionAndBefore1970IsZero) {
  engine.unix_seconds = [] { return std::uint64_t{1700000000}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(stop().ok());
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  ASSERT_TRUE(stop().ok());
  std::size_t records = 0;
  for (const auto& e : fs::directory_iterator(sessions()))
    records += e.path().extension() == ".json";
  EXPECT_EQ(records, 1u);

  engine.unix_seconds = [] { return std::uint64_t{0}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(stop()->substr(0, 9), R"({"id":"0")");
}

TEST(SpeechModel, FromTheEnvironment) {
  unsetenv("DEEPGRAM_MODEL");
  EXPECT_EQ(speech_model_from_environment(), "nova-2");
  setenv("DEEPGRAM_MODEL", "", 1);
  EXPECT_EQ(speech_model_from_environment(), "");
  setenv("DEEPGRAM_MODEL", "nova-3", 1);
  EXPECT_EQ(speech_model_from_environment(), "nova-3");
  unsetenv("DEEPGRAM_MODEL");
}

}  // namespace
}  // namespace lirra
