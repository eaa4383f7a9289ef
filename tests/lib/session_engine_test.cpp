/*
 * Runs whole sessions through the engine, using EngineFixture's fake microphone and FakeApp.
 * start_session, stop and set_paused act on the shared AppState; a stop saves a record and, when
 * recordings are kept, a .wav file under sessions(). The tests check the returned JSON and error
 * text, the events sent, and the overlay window's hide and show calls. They also check the saved
 * files and how ids come from the start second without reusing or altering any existing entry.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <thread>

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

// Registers a window named "overlay" so its hide and show calls can be checked.
class SessionEngineTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    overlay = app->add_window("overlay");
  }
  // Leaves out metrics ticks, whose count depends on timing, and joins each event name with its
  // payload.
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app->events())
      if (e.event != "lirra://metrics") names.push_back(e.event + " " + e.payload);
    return names;
  }

  std::shared_ptr<testing::FakeWindow> overlay;
};

TEST_F(SessionEngineTest, LiveSessionFromStartToSavedRecord) {
  // An empty token counts as none, so the result reports transcribing false.
  auto started = start_session(state, engine, std::nullopt, std::string(""));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(*started, R"({"device":"Fake Mic","transcribing":false})");
  EXPECT_EQ(start_session(state, engine, std::nullopt, std::nullopt).error(), "Already listening.");
  EXPECT_TRUE(overlay->calls.empty()) << "a live session leaves the overlay alone";

  auto stopped = stop();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped->rfind(R"({"id":")", 0), 0u);
  // The id sits between the 7 characters of {"id":" and the next quote.
  const std::string id = stopped->substr(7, stopped->find('"', 7) - 7);
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(record->transcribed);
  EXPECT_TRUE(record->has_audio);
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9) << "31 whole frames of one second";
  EXPECT_EQ(record->timeline.size(), 11u);
  EXPECT_TRUE(fs::exists(sessions() / (id + ".wav")));
  // A non-practice start sends "session false" and a successful save sends sessions-changed;
  // nothing else is sent.
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"lirra://session false", "lirra://sessions-changed null"}));
  EXPECT_EQ(stop().error(), "Not listening.");
}

TEST_F(SessionEngineTest, PracticeHidesAndShowsTheOverlay) {
  // Only exactly "practice" counts: a capital letter or a trailing space is not practice.
  for (const char* not_practice : {"Practice", "practice "}) {
    ASSERT_TRUE(start_session(state, engine, std::string(not_practice), std::nullopt).ok());
    ASSERT_TRUE(stop().ok());
  }
  EXPECT_TRUE(overlay->calls.empty());
  ASSERT_TRUE(start_session(state, engine, std::string("practice"), std::nullopt).ok());
  EXPECT_EQ(overlay->calls, std::vector<std::string>{"hide"});
  ASSERT_TRUE(stop().ok());
  EXPECT_EQ(overlay->calls, (std::vector<std::string>{"hide", "show"}));
  // The two earlier sessions each sent two events, so index 4 is the practice start, sent with
  // payload true.
  EXPECT_EQ(event_names()[4], "lirra://session true");
}

TEST_F(SessionEngineTest, RecordingFollowsTheSetting) {
  // With recordings off, the stop keeps no .wav file and the record says it has no audio.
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
  // The device's start error text is passed through in the returned error.
  spec.start_error = "device unplugged";
  use_device(spec);
  auto failed = start_session(state, engine, std::nullopt, std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("device unplugged"), std::string::npos) << failed.error();
  EXPECT_FALSE(*state.session.lock());

  // With no device listed and no default, the start fails with its own message.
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
  // run_guarded catches the panic raised while the guard is held, which leaves the live state's
  // lock poisoned. The silent hook is in place only for this and is then restored.
  run_guarded([&] {
    auto g = live->lock();
    panic("analysis failed");
  });
  set_panic_hook(hook);
  EXPECT_EQ(stop().error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(*state.session.lock()) << "the session is over all the same";

  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  const std::string id = (*state.session.lock())->checkpoint->id();
  // A folder at the record's path makes the save fail with an OS error.
  fs::create_directories(sessions() / (id + ".json"));  // a folder where the record goes
  auto failed = stop();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  // Neither failed stop sent sessions-changed.
  for (const auto& e : event_names()) EXPECT_NE(e, "lirra://sessions-changed null");
}

TEST_F(SessionEngineTest, PauseStopsTheSessionClock) {
  auto spec = tone_spec();
  // 20 s of constant 0.1 samples, delivered with speed 1, outlast the whole test.
  spec.samples = std::vector<float>(16000 * 20, 0.1f);
  spec.burst_on_start = 0;
  spec.speed = 1;
  auto device = use_device(spec);
  // Pausing without a running session is an error.
  EXPECT_EQ(set_paused(state, true).error(), "Not listening.");
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto live = (*state.session.lock())->live;
  auto elapsed = [&] { return live->lock()->elapsed; };
  auto frames = [&] { return live->lock()->frames.size(); };
  ASSERT_TRUE(testing::eventually([&] { return elapsed() >= 0.2; }));
  ASSERT_TRUE(set_paused(state, true).ok());
  const std::size_t at_pause = frames();
  const std::size_t buffers = device->log()->buffers;
  // Thirty more device buffers while paused show that audio keeps arriving but is not analysed.
  ASSERT_TRUE(testing::eventually([&] { return device->log()->buffers >= buffers + 30; }))
      << "the microphone goes on while paused";
  // A buffer already under analysis may still complete one frame; nothing after it counts.
  const std::size_t held = frames();
  EXPECT_LE(held, at_pause + 1) << "no audio is analysed while paused";
  const double clock = elapsed();
  ASSERT_TRUE(set_paused(state, false).ok());
  // After resuming, the session clock moves again.
  EXPECT_TRUE(testing::eventually([&] { return elapsed() > clock; })) << "resumed";
  ASSERT_TRUE(stop().ok());
}

// Every file of the sessions folder, byte for byte (a link as where it points).
std::map<std::string, std::string> folder_contents(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // is_symlink is checked first because is_directory follows links. Otherwise a link to a folder
    // would record as a folder and a link to a file would be read through.
    if (e.is_symlink()) {
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[name] = "<folder>";
    } else {
      out[name] = read_whole_file(e.path()).value_or("<unreadable>");
    }
  }
  return out;
}

// Two sessions in one second, a clock set back onto earlier sessions' seconds, entries of every
// kind with a second's name: each session takes the first free second from its start on and files
// of its own, keeps its real start time, and every earlier file stays as it was.
TEST_F(SessionEngineTest, AnIdentifierIsNeverUsedTwice) {
  fs::create_directories(sessions());
  // A file outside the sessions folder; a link in the folder points here, and its content must not
  // change.
  const fs::path outside = root_ / "outside.json";
  { std::ofstream(outside) << "the user's own file"; }
  // Taken before any session: a temporary, a folder and a link in 1700000003 to 1700000005.
  { std::ofstream(sessions() / "1700000003.live.tmp") << "x"; }
  // A folder named like a recording takes second 1700000004.
  fs::create_directories(sessions() / "1700000004.wav");
  fs::create_symlink(outside, sessions() / "1700000005.json");
  struct Case {
    const char* what;
    std::uint64_t clock;
    std::string id;
  };
  // 1700000000 is used, then taken. The same clock moves on to 1700000001 and then 1700000002.
  // Clock 1700000003 skips 3 to 5, held by other entries, and gets 1700000006. Free seconds are
  // used as they are.
  const Case cases[] = {
      {"a first session", 1700000000, "1700000000"},
      {"the same second again", 1700000000, "1700000001"},
      {"the clock set back onto both", 1700000000, "1700000002"},
      {"seconds taken by other entries", 1700000003, "1700000006"},
      {"before any of them", 1699999999, "1699999999"},
      {"a clock before 1970", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = folder_contents(sessions());
    // Each case fixes the engine's clock to its own second.
    engine.unix_seconds = [at = c.clock] { return at; };
    ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
    auto stopped = stop();
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    // 8 + id.size() covers {"id":", the id and its closing quote.
    EXPECT_EQ(stopped->substr(0, 8 + c.id.size()), R"({"id":")" + c.id + "\"");
    auto record = load_record(c.id);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->summary.started_at, c.clock) << "the real start";
    EXPECT_TRUE(record->has_audio);
    const auto after = folder_contents(sessions());
    // Every entry present before the session is still there with the same content.
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.contains(name)) << name;
      EXPECT_EQ(after.at(name), bytes) << name;
    }
    // Each session adds exactly two entries, its record and its recording.
    EXPECT_EQ(after.size(), before.size() + 2) << "its record and its recording";
  }
  EXPECT_EQ(read_whole_file(outside), "the user's own file");
}

// Starts in one second from several programs at once: whichever creates a name first has it, and
// the others move on to the next free second.
TEST_F(SessionEngineTest, StartsRacingForOneSecondGetOneEach) {
  // All four starts see the same second.
  engine.unix_seconds = [] { return std::uint64_t{1700000000}; };
  constexpr int kStarts = 4;
  std::vector<std::unique_ptr<AppState>> states;
  // Separate AppStates stand for separate programs sharing one engine and sessions folder.
  for (int i = 0; i < kStarts; ++i) states.push_back(std::make_unique<AppState>());
  std::vector<std::thread> starts;
  std::atomic<int> started{0};
  for (auto& st : states)
    starts.emplace_back([&, s = st.get()] {
      started += start_session(*s, engine, std::nullopt, std::nullopt).ok();
    });
  for (auto& t : starts) t.join();
  ASSERT_EQ(started, kStarts);
  std::set<std::string> ids;
  for (auto& st : states) {
    // Stops each state's session in turn and waits for its save.
    auto stopped = testing::stop_and_wait(runtime, *st, engine);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    ids.insert(stopped->substr(7, stopped->find('"', 7) - 7));
  }
  EXPECT_EQ(ids, (std::set<std::string>{"1700000000", "1700000001", "1700000002", "1700000003"}));
  for (const std::string& id : ids) {
    auto record = load_record(id);
    ASSERT_TRUE(record.ok()) << id;
    EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9) << id << ": a whole session";
    // A 44-byte header plus 32000 bytes of one whole second each, so no two sessions wrote into
    // the same file.
    EXPECT_EQ(read_whole_file(sessions() / (id + ".wav"))->size(), 44u + 10 * 3200) << id;
  }
}

TEST(SpeechModel, FromTheEnvironment) {
  // Unset gives the built-in default, while an empty value is returned as is. The variable is
  // unset again at the end so later tests see no override.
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
