// No session lost: a running session's checkpoint rebuilds exactly the record its stop saves; what
// a crash leaves becomes a record at the next start, also when damaged; a start that could keep
// nothing is refused; a recording that cannot be made or written, and a save that fails, are told
// to the user, and the failed save is made once it can be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include "lib/session_engine.h"
#include "lib/session_list.h"
#include "lib/session_recovery.h"
#include "store/checkpoint_files.h"
#include "store/files.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::tone_spec;

std::string bytes_of(const fs::path& p) {
  return read_whole_file(p).value_or("<missing>");
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class SessionRecovery : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine.checkpoint_period = 10ms;
    state.saves_pending.set_period(10ms);
  }
  std::string start(std::uint64_t at) {
    engine.unix_seconds = [at] { return at; };
    auto started = start_session(state, engine, std::nullopt, std::nullopt);
    EXPECT_TRUE(started.ok()) << started.error();
    return std::to_string(at);
  }
  fs::path file(const std::string& id, const std::string& ext) const {
    return sessions() / (id + ext);
  }
  // The running session's checkpoint as a reader sees it on disk.
  Checkpoint on_disk(const std::string& id) const {
    return read_checkpoint(read_whole_file(file(id, ".live")),
                           read_whole_file(file(id, ".journal")).value_or(""));
  }
  std::vector<std::string> notices() const { return app->payloads("lirra://error"); }
};

// What kill -9 leaves, taken once the audio has been analysed and checkpointed, comes back as the
// very record that the stop saves.
TEST_F(SessionRecovery, ACrashedSessionComesBackAsItsStopWouldHaveSavedIt) {
  const std::string id = start(1700000000);
  auto live = (*state.session.lock())->live;
  ASSERT_TRUE(testing::eventually([&] { return live->lock()->elapsed >= 0.99; }));
  const std::size_t frames = live->lock()->frames.size();
  ASSERT_TRUE(testing::eventually([&] { return on_disk(id).frames.size() == frames; }));
  ASSERT_TRUE(testing::eventually([&] { return on_disk(id).head->recording_samples == 16000; }));
  const std::string head = bytes_of(file(id, ".live"));
  const std::string journal = bytes_of(file(id, ".journal"));
  const std::string wav = bytes_of(file(id, ".wav"));
  EXPECT_EQ(wav.size(), 44u + 10 * 3200) << "every chunk, the header true to them";
  EXPECT_EQ(wav.substr(0, 44), wav_header(16000));

  ASSERT_TRUE(stop().ok());
  const Record saved = load_record(id).value();
  EXPECT_FALSE(fs::exists(file(id, ".live"))) << "a saved session leaves no checkpoint";
  EXPECT_FALSE(fs::exists(file(id, ".journal")));

  fs::remove(file(id, ".json"));
  put(file(id, ".live"), head);
  put(file(id, ".journal"), journal);
  put(file(id, ".wav"), wav + std::string(1000, '\x01'));  // a buffer's worth cut short
  EXPECT_EQ(recover_sessions(), 1u);
  const Record recovered = load_record(id).value();
  EXPECT_EQ(serialize_record(recovered), serialize_record(saved));
  EXPECT_EQ(bytes_of(file(id, ".wav")), wav) << "mended to its whole chunks";
  EXPECT_FALSE(fs::exists(file(id, ".live")));
  EXPECT_FALSE(fs::exists(file(id, ".journal")));
  EXPECT_EQ(recover_sessions(), 0u) << "nothing left the second time";
}

// Leftovers of every sort, damaged or not: each gives what it holds and never stops the start.
TEST_F(SessionRecovery, DamagedLeftoversKeepWhatTheyHold) {
  std::string journal;
  std::vector<CheckpointFrame> frames;
  for (int i = 0; i < 90; ++i) frames.push_back({200.0f, i * 0.032, -30.0f, true});
  const std::vector<Word> words = {{"so", "So,", 0.2, 0.4, false}, {"um", "um", 1.0, 1.2, true}};
  encode_checkpoint_block(journal, 0, true, 1.44, 1.44, std::span(frames).first(45),
                          std::span(words).first(1));
  const std::size_t first_block = journal.size();
  encode_checkpoint_block(journal, 1, true, 2.88, 2.88, std::span(frames).subspan(45),
                          std::span(words).subspan(1));
  CheckpointHead h;
  h.started_at = 1700000100;
  h.transcribed = true;
  h.elapsed = 2.88;
  h.talk_secs = 2.88;
  const std::string head = encode_checkpoint_head(h);
  std::string garbled = journal;
  garbled[first_block + 40] ^= 0x55;
  const std::string two_chunks = wav_header(0).replace(4, 4, 4, '\0') + std::string(6400, '\x02');

  struct Case {
    const char* what;
    std::optional<std::string> head, journal, wav;
    std::size_t words;
    double duration;
    bool has_audio;
  };
  const Case cases[] = {
      {"whole", head, journal, std::nullopt, 2, 2.88, false},
      {"cut inside the second block", head, journal.substr(0, journal.size() - 7), std::nullopt, 1,
       1.44, false},
      {"garbled second block", head, garbled, std::nullopt, 1, 1.44, false},
      {"garbled head", std::string(68, 'x'), journal, std::nullopt, 2, 2.88, false},
      {"no journal", head, std::nullopt, std::nullopt, 0, 2.88, false},
      {"an empty journal", std::nullopt, std::string(), std::nullopt, 0, 0.0, false},
      // The recording reaches past the last checkpoint: the clock covers it.
      {"a recording of 4 s", head, journal, two_chunks + std::string(3200 * 38 + 5, '\x03'), 2, 4.0,
       true},
      {"an empty recording", head, journal, std::string(), 2, 2.88, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sessions());
    fs::create_directories(sessions());
    const std::string id = "1700000100";
    if (c.head) put(file(id, ".live"), *c.head);
    if (c.journal) put(file(id, ".journal"), *c.journal);
    if (c.wav) put(file(id, ".wav"), *c.wav);
    EXPECT_EQ(recover_sessions(), 1u);
    auto r = load_record(id);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->words.size(), c.words);
    EXPECT_DOUBLE_EQ(r->summary.duration_secs, c.duration);
    EXPECT_EQ(r->summary.started_at, 1700000100u);
    EXPECT_EQ(r->has_audio, c.has_audio);
    if (c.has_audio) {
      const std::string mended = bytes_of(file(id, ".wav"));
      EXPECT_EQ(mended.size(), 44u + 40 * 3200);
      EXPECT_EQ(mended.substr(0, 44), wav_header(40 * 1600));
    }
    auto listed = list_records();
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->size(), 1u) << "a recovered session is listed like any other";
    EXPECT_EQ(leftover_checkpoints(sessions()).size(), 0u);
  }
}

TEST_F(SessionRecovery, WhatIsAlreadySavedOrStillRunningIsLeftAlone) {
  // Saved before the crash; only the leftover's removal was missed.
  fs::create_directories(sessions());
  Record r;
  r.id = "5";
  r.summary.duration_secs = 60;
  ASSERT_TRUE(save_record(r).ok());
  const std::string saved = bytes_of(file("5", ".json"));
  put(file("5", ".journal"), "");
  // A save cut short: its temporary is in the way (here a FIFO, which a write would wait on).
  put(file("6", ".live"), encode_checkpoint_head({}));
  ASSERT_EQ(mkfifo((file("6", ".json").string() + ".tmp").c_str(), 0600), 0);
  // Another instance's running session.
  auto running = CheckpointWriter::create("7", false);
  ASSERT_TRUE(running.ok());

  EXPECT_EQ(recover_sessions(), 2u);
  EXPECT_EQ(bytes_of(file("5", ".json")), saved);
  EXPECT_TRUE(load_record("6").ok());
  EXPECT_FALSE(fs::exists(file("6", ".json.tmp")));
  EXPECT_TRUE(fs::exists(file("7", ".live")));
  EXPECT_FALSE(fs::exists(file("7", ".json")));
  EXPECT_EQ(leftover_checkpoints(sessions()), std::vector<std::string>{"7"});
}

TEST_F(SessionRecovery, AStartThatCouldKeepNothingIsRefusedWithTheSystemsText) {
  fs::create_directories(app_folder());
  put(sessions(), "a file where the folder goes");
  auto refused = start_session(state, engine, std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(*state.session.lock());
  EXPECT_TRUE(app->events().empty()) << "nothing started, nothing announced";
  EXPECT_EQ(host->default_device->log()->built, 0) << "the microphone stays closed";
}

TEST_F(SessionRecovery, ARecordingThatCannotBeMadeIsToldAndTheSessionGoesOn) {
  fs::create_directories(file("1700000200", ".wav"));
  const std::string id = start(1700000200);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0],
            "\"The recording could not be started: Is a directory (os error 21). The session goes "
            "on without it.\"");
  ASSERT_TRUE(stop().ok());
  EXPECT_FALSE(parse_record(bytes_of(file(id, ".json")))->has_audio);
}

// A disk that refuses writes past a size while the session records: the recording stops at its
// last whole chunk, the user is told at once, and the rest of the session is saved.
TEST_F(SessionRecovery, ARecordingThatFailsStopsWholeAndIsTold) {
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit lim{20000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &lim);
  const std::string id = start(1700000300);
  ASSERT_TRUE(app->wait_for("lirra://error", 1));
  auto live = (*state.session.lock())->live;
  ASSERT_TRUE(testing::eventually([&] { return live->lock()->elapsed >= 0.99; }));
  auto stopped = stop();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(notices(), std::vector<std::string>{"\"The recording stopped at 00:00: File too large "
                                                "(os error 27). The audio before it is kept; the "
                                                "session goes on.\""});
  const std::string wav = bytes_of(file(id, ".wav"));
  EXPECT_EQ(wav.size(), 44u + 6 * 3200) << "(20000 - 44) / 3200 whole chunks";
  EXPECT_EQ(wav.substr(0, 44), wav_header(6 * 1600));
  auto record = load_record(id);
  EXPECT_TRUE(record->has_audio);
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9) << "the session itself is whole";
}

TEST_F(SessionRecovery, AFailedSaveIsKeptToldAndSavedOnceItCanBe) {
  const std::string id = start(1700000400);
  fs::create_directories(file(id, ".json"));  // a folder where the record goes
  auto failed = stop();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Is a directory (os error 21)") << "the reply is the save's own text";
  EXPECT_EQ(notices(), std::vector<std::string>{
                           "\"The session could not be saved: Is a directory (os error 21). It is "
                           "kept, and saved as soon as that can be done.\""});
  EXPECT_TRUE(fs::exists(file(id, ".live"))) << "the checkpoint stays for the next start";
  EXPECT_EQ(app->payloads("lirra://sessions-changed").size(), 0u);

  fs::remove(file(id, ".json"));
  ASSERT_TRUE(app->wait_for("lirra://sessions-changed", 1));
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9);
  EXPECT_FALSE(fs::exists(file(id, ".live")));
  EXPECT_FALSE(fs::exists(file(id, ".journal")));
  EXPECT_EQ(state.saves_pending.size(), 0u);
}

TEST_F(SessionRecovery, AFailedSaveWhoseDataTheUserDeletedIsDropped) {
  const std::string id = start(1700000500);
  fs::create_directories(file(id, ".json"));
  ASSERT_FALSE(stop().ok());
  fs::remove_all(sessions());
  ASSERT_TRUE(testing::eventually([&] { return state.saves_pending.size() == 0; }));
  EXPECT_FALSE(fs::exists(file(id, ".json")));
}

}  // namespace
}  // namespace lirra
