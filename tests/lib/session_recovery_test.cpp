// No session lost: a running session's checkpoint rebuilds exactly the record its stop saves; what
// a crash leaves becomes a record at the next start, also when damaged, and beside whatever else
// has its name; a leftover of nothing goes, other entries of its name stay; a start that could
// keep nothing is refused; a recording that cannot be written, and a save that fails, are told to
// the user, and the failed save is made once it can be.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>

#include "lib/session_engine.h"
#include "lib/session_list.h"
#include "lib/session_recovery.h"
#include "store/apply_settings.h"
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

TEST(LeftoverFate, FromWhatItHoldsAndWhatIsSavedUnderItsName) {
  Record rebuilt;
  rebuilt.summary.started_at = 1700000000;
  rebuilt.summary.duration_secs = 8;
  rebuilt.words = {{"so", "So,", 0.2, 0.4, false}};
  Record titled = rebuilt;  // the same session, renamed since
  titled.title = "Standup";
  titled.has_audio = true;
  Record shorter = rebuilt;
  shorter.summary.duration_secs = 5;
  Record earlier = rebuilt;
  earlier.summary.started_at = 1699999000;
  Record other_words = rebuilt;
  other_words.words[0].end = 0.5;
  Record no_words = rebuilt;
  no_words.words.clear();

  struct Case {
    const char* what;
    bool holds;
    SavedRecord saved;
    LeftoverFate fate;
  };
  const Case cases[] = {
      {"nothing saved", true, {}, LeftoverFate::SaveHere},
      {"nothing saved, nothing held", false, {}, LeftoverFate::Remove},
      {"saved whole before the crash", true, {true, rebuilt}, LeftoverFate::Remove},
      {"saved whole, then renamed", true, {true, titled}, LeftoverFate::Remove},
      {"another session's record: shorter", true, {true, shorter}, LeftoverFate::SaveBeside},
      {"another session's record: another start", true, {true, earlier}, LeftoverFate::SaveBeside},
      {"another session's record: other words",
       true,
       {true, other_words},
       LeftoverFate::SaveBeside},
      {"another session's record: no words", true, {true, no_words}, LeftoverFate::SaveBeside},
      {"something that is no record", true, {true, std::nullopt}, LeftoverFate::SaveBeside},
      {"nothing held beside another session", false, {true, shorter}, LeftoverFate::Remove},
      {"nothing held beside something else", false, {true, std::nullopt}, LeftoverFate::Remove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leftover_fate(c.holds, rebuilt, c.saved), c.fate);
  }
}

// A crash of a session whose identifier's record is another session (a clock set back onto an
// older session's second, under a version that reused it): the crashed session becomes a record
// of its own beside it, with the recording it made; whatever was saved under the name stays.
TEST_F(SessionRecovery, ALeftoverOfAnotherSessionBecomesARecordBesideIt) {
  const std::string id = "1700000000";
  Record older;
  older.id = id;
  older.has_audio = true;
  older.summary.started_at = 1700000000;
  older.summary.duration_secs = 5;
  const std::string older_json = serialize_record(older);
  std::vector<CheckpointFrame> frames;
  for (int i = 0; i < 250; ++i) frames.push_back({200.0f, i * 0.032, -30.0f, true});
  const std::vector<Word> words = {{"so", "So,", 0.2, 0.4, false}};
  std::string journal;
  encode_checkpoint_block(journal, 0, false, 8.0, 6.0, frames, words);
  const std::string audio = wav_header(0) + std::string(80 * 3200, '\x05');
  const fs::path outside = root_ / "outside.json";

  struct Case {
    const char* what;
    std::function<void()> plant;  // what is saved under the leftover's record name
    bool recorded;                // the leftover's head says it recorded
    bool audio_beside;            // so the recording goes with it
  };
  const Case cases[] = {
      {"an older record", [&] { put(file(id, ".json"), older_json); }, true, true},
      {"an older record, the crashed session not recording",
       [&] { put(file(id, ".json"), older_json); }, false, false},
      {"a record that does not load", [&] { put(file(id, ".json"), "{\"ver"); }, true, true},
      {"a folder", [&] { fs::create_directories(file(id, ".json")); }, true, true},
      {"a link to a file elsewhere",
       [&] {
         put(outside, older_json);
         fs::create_symlink(outside, file(id, ".json"));
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sessions());
    fs::remove(outside);
    fs::create_directories(sessions());
    c.plant();
    CheckpointHead h;
    h.started_at = 1700000000;
    h.has_recording = c.recorded;
    h.blocks = 1;
    h.journal_bytes = journal.size();
    h.elapsed = 8.0;
    h.talk_secs = 6.0;
    put(file(id, ".live"), encode_checkpoint_head(h));
    put(file(id, ".journal"), journal);
    put(file(id, ".wav"), audio + "cut");
    const auto before = std::map<std::string, std::string>{{"json", bytes_of(file(id, ".json"))},
                                                           {"outside", bytes_of(outside)}};

    EXPECT_EQ(recover_sessions(), 1u);
    EXPECT_EQ(bytes_of(file(id, ".json")), before.at("json")) << "what was saved stays";
    EXPECT_EQ(bytes_of(outside), before.at("outside"));
    const std::string beside = "1700000001";
    auto r = load_record(beside);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->summary.started_at, 1700000000u);
    EXPECT_EQ(r->summary.duration_secs, 8.0);
    EXPECT_EQ(r->words, words);
    EXPECT_EQ(r->has_audio, c.audio_beside);
    if (c.audio_beside) {
      EXPECT_EQ(bytes_of(file(beside, ".wav")), wav_header(80 * 1600) + audio.substr(44));
      EXPECT_FALSE(fs::exists(file(id, ".wav"))) << "the older record no longer plays it";
    } else {
      EXPECT_EQ(bytes_of(file(id, ".wav")), audio + "cut") << "the older record's own";
    }
    EXPECT_TRUE(leftover_checkpoints(sessions()).empty());
  }
}

// Leftovers that hold nothing of a session go without a record; entries of other kinds with a
// leftover's name are no leftovers: left alone, never listed, and nothing is done again at the
// next start. Links are not followed, so no file elsewhere is read or written.
TEST_F(SessionRecovery, LeftoversOfNothingGoAndOtherEntriesStay) {
  fs::create_directories(sessions());
  const fs::path outside = root_ / "outside";
  const std::string outside_bytes = encode_checkpoint_head({}) + std::string(5000, '\x07');
  put(outside, outside_bytes);
  put(file("1500000000", ".journal"), "");
  put(file("1500000001", ".live"), "LIRR");
  put(file("1500000002", ".live"), std::string(68, 'x'));
  put(file("1500000002", ".wav"), wav_header(0));  // a header and no whole chunk
  fs::create_directories(file("1600000000", ".live"));
  fs::create_symlink(outside, file("1600000001", ".live"));
  fs::create_symlink(outside, file("1600000002", ".journal"));
  // A leftover whose recording is a link: the leftover is saved, the link is no recording of it.
  put(file("1600000003", ".live"), encode_checkpoint_head({1600000003}));
  fs::create_symlink(outside, file("1600000003", ".wav"));

  EXPECT_EQ(recover_sessions(), 4u);
  for (const char* name : {"1500000000.journal", "1500000001.live", "1500000002.live"})
    EXPECT_FALSE(fs::exists(sessions() / name)) << name;
  EXPECT_EQ(bytes_of(file("1500000002", ".wav")), wav_header(0)) << "not its to remove";
  EXPECT_TRUE(fs::is_directory(file("1600000000", ".live")));
  EXPECT_TRUE(fs::is_symlink(file("1600000001", ".live")));
  EXPECT_TRUE(fs::is_symlink(file("1600000002", ".journal")));
  EXPECT_TRUE(fs::is_symlink(file("1600000003", ".wav")));
  EXPECT_EQ(bytes_of(outside), outside_bytes);
  auto listed = list_records();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, "1600000003");
  EXPECT_FALSE(parse_record(bytes_of(file("1600000003", ".json")))->has_audio);
  EXPECT_EQ(recover_sessions(), 0u) << "nothing to do at the next start";
}

// A mended recording keeps its time: retention judges a crash leftover by its session's age.
TEST_F(SessionRecovery, AMendedRecordingKeepsItsTimeForRetention) {
  fs::create_directories(sessions());
  const auto now = fs::file_time_type::clock::now();
  struct Aged {
    std::string id;
    int days;
  };
  const Aged aged[] = {{"1700000000", 40}, {"1700000001", 6}};
  for (const Aged& a : aged) {
    CheckpointHead h;
    h.started_at = std::stoull(a.id);
    h.has_recording = true;
    put(file(a.id, ".live"), encode_checkpoint_head(h));
    put(file(a.id, ".wav"), wav_header(0) + std::string(10 * 3200 + 7, '\x01'));
    fs::last_write_time(file(a.id, ".wav"), now - std::chrono::days(a.days));
  }
  EXPECT_EQ(recover_sessions(), 2u);
  for (const Aged& a : aged) {
    EXPECT_EQ(bytes_of(file(a.id, ".wav")).size(), 44u + 10 * 3200) << "mended";
    EXPECT_EQ(fs::last_write_time(file(a.id, ".wav")), now - std::chrono::days(a.days)) << a.id;
  }
  Settings settings;
  settings.retention_days = 7;
  apply_settings(nullptr, settings);
  EXPECT_FALSE(fs::exists(file("1700000000", ".wav"))) << "40 days old";
  EXPECT_TRUE(fs::exists(file("1700000001", ".wav"))) << "6 days old";
  EXPECT_TRUE(load_record("1700000000").ok()) << "the record stays";
  EXPECT_FALSE(load_record("1700000000")->has_audio);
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
  auto running = CheckpointWriter::create("7", 7, false);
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
