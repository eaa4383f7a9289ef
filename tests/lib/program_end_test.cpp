// The program's orderly end against a running session: it is saved as "End session" saves it,
// its last words included, before the program goes on ending; a stop already under way is waited
// for; a save that cannot finish holds the end no longer than its bound and leaves a last
// checkpoint with all that was analysed. Also deleting all data while a session runs.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "deepgram/test_certificate.h"
#include "deepgram/ws_peer.h"
#include "lib/program_end.h"
#include "lib/session_files.h"
#include "store/checkpoint.h"
#include "store/files.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"

namespace lirra {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kHangLimit;
using testing::PeerSession;
using testing::WsPeer;

const testing::TestCertificate& cert() {
  static const auto c = testing::make_self_signed("IP:127.0.0.1");
  return c;
}

// A final result of two words spanning 0.1 to 0.8 s; saved records are expected to hold exactly
// these two.
constexpr const char* kFinalWords =
    R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"words":[)"
    R"({"word":"so","punctuated_word":"So","start":0.1,"end":0.3},)"
    R"({"word":"hello","punctuated_word":"hello.","start":0.4,"end":0.8}]}]}})";

// A service that answers the end of the stream with its last words once `release` is set.
WsPeer last_words_peer(std::shared_ptr<std::atomic<bool>> release) {
  // Accepts, reads until the client closes the stream, then checks release every 5 ms before
  // sending the last words and a normal close. While release is false, a stop waiting for those
  // words stays blocked. The lambda holds its own reference to the flag.
  return WsPeer(cert(), [release](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    asio::steady_timer held(co_await asio::this_coro::executor);
    while (!release->load()) {
      held.expires_after(5ms);
      co_await held.async_wait(asio::use_awaitable);
    }
    co_await s.send_text(kFinalWords);
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
}

// Builds on EngineFixture's state, engine, app and sessions(), and points transcription at the
// local peer with its certificate trusted.
class ProgramEnd : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    engine.transcription.host = "127.0.0.1";
    engine.transcription.trust = {cert().cert_pem};
  }
  // The non-empty token turns transcription on. Returns the session's start time as text, which
  // the tests use to name its record and files.
  std::string start(std::uint16_t port) {
    engine.transcription.port = port;
    auto started = start_session(state, engine, std::nullopt, std::string("tok"));
    EXPECT_TRUE(started.ok()) << started.error();
    return std::to_string((*state.session.lock())->live->lock()->started_at);
  }
  // Runs the end; answers whether the program went on ending within the limit.
  bool end(std::chrono::steady_clock::duration bound = kEndBound) {
    end_after_saving(
        state, engine, [this] { proceeded.set_value(); }, bound);
    return proceeded.get_future().wait_for(kHangLimit) == std::future_status::ready;
  }
  fs::path file(const std::string& id, const char* ext) const { return sessions() / (id + ext); }

  std::promise<void> proceeded;
};

TEST_F(ProgramEnd, TheRunningSessionIsSavedWithItsLastWordsBeforeTheProgramGoesOn) {
  // With release already set, the peer answers at once, so the save finishes inside the bound.
  auto release = std::make_shared<std::atomic<bool>>(true);
  WsPeer peer = last_words_peer(release);
  const std::string id = start(peer.port());
  ASSERT_TRUE(end());
  EXPECT_TRUE(state.ending.load());
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << "saved before the program went on";
  EXPECT_EQ(record->words.size(), 2u);
  // 31 whole frames of 32 ms make 0.992 s.
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9);
  EXPECT_TRUE(record->has_audio);
  EXPECT_FALSE(fs::exists(file(id, ".live"))) << "no leftover for the next start";
  EXPECT_EQ(app->payloads("lirra://sessions-changed").size(), 1u);
}

TEST_F(ProgramEnd, AStopUnderWayIsWaitedFor) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  WsPeer peer = last_words_peer(release);
  const std::string id = start(peer.port());
  // "End session" was pressed: its stop waits for the service's last words.
  std::thread stopping([this] { EXPECT_TRUE(stop().ok()); });
  // The session slot empties when the stop takes the session, before its save is done. Starting
  // the end only then means it meets a stop already under way rather than a running session.
  ASSERT_TRUE(testing::eventually([&] { return !*state.session.lock(); }));
  end_after_saving(state, engine, [this] { proceeded.set_value(); });
  auto went_on = proceeded.get_future();
  EXPECT_EQ(went_on.wait_for(100ms), std::future_status::timeout) << "the stop is still saving";
  release->store(true);
  // Releasing the peer lets the stop save, and only after that does the end go on.
  ASSERT_EQ(went_on.wait_for(kHangLimit), std::future_status::ready);
  auto record = load_record(id);
  ASSERT_TRUE(record.ok()) << "saved before the program went on";
  EXPECT_EQ(record->words.size(), 2u);
  stopping.join();
}

TEST_F(ProgramEnd, AStopThatCannotFinishLeavesALastCheckpointWithAllItHad) {
  // No periodic checkpoint: what is on disk at the end is the end's own.
  engine.checkpoint_period = std::chrono::hours(1);
  auto release = std::make_shared<std::atomic<bool>>(false);
  WsPeer peer = last_words_peer(release);
  const std::string id = start(peer.port());
  auto live = (*state.session.lock())->live;
  // Elapsed reaches 0.99 only once all 31 frames have been analysed.
  ASSERT_TRUE(testing::eventually([&] { return live->lock()->elapsed >= 0.99; }));
  auto checkpoint = [&] {
    // A missing journal reads as empty text.
    return read_checkpoint(read_whole_file(file(id, ".live")),
                           read_whole_file(file(id, ".journal")).value_or(""));
  };
  EXPECT_EQ(checkpoint().frames.size(), 0u) << "the start's empty checkpoint";

  // The stop waits for the service's last words longer than the end may take.
  ASSERT_TRUE(end(300ms));
  EXPECT_FALSE(load_record(id).ok()) << "not saved: the stop still waits";
  const Checkpoint left = checkpoint();
  // 31 frames and 0.992 s are everything analysed so far, the same as a finished stop would save.
  EXPECT_EQ(left.frames.size(), 31u) << "every analysed frame";
  EXPECT_NEAR(left.elapsed, 0.992, 1e-9);
  release->store(true);
  // Once released, the stop still completes and saves the record.
  ASSERT_TRUE(testing::eventually([&] { return load_record(id).ok(); })) << "the stop goes on";
}

TEST_F(ProgramEnd, WithoutASessionTheProgramGoesOnAtOnce) {
  ASSERT_TRUE(end());
  EXPECT_TRUE(state.ending.load());
}

class RunningSessionFiles : public testing::EngineFixture {};

TEST_F(RunningSessionFiles, DeleteAllKeepsItWholeForItsStopAndRemovesTheRest) {
  // Two seconds of tone delivered with speed 1 and no start burst, so the session is still running
  // when the delete happens at 0.5 s.
  auto spec = testing::tone_spec(2);
  spec.burst_on_start = 0;
  spec.speed = 1;
  use_device(spec);
  Record older;
  older.id = "1600000000";
  ASSERT_TRUE(save_record(older).ok());
  // A recording file next to the older record, which must also go.
  std::ofstream(sessions() / "1600000000.wav") << "RIFF";
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  auto live = (*state.session.lock())->live;
  const std::string id = std::to_string(live->lock()->started_at);
  ASSERT_TRUE(testing::eventually([&] { return live->lock()->elapsed >= 0.5; }));

  // The ids in use exempt the running session's files from the delete.
  ASSERT_TRUE(delete_all_data(*app, state.sessions_in_use.ids()).ok());
  EXPECT_FALSE(fs::exists(sessions() / "1600000000.json"));
  EXPECT_FALSE(fs::exists(sessions() / "1600000000.wav"));
  // Waits until almost all of the two seconds have been analysed before stopping.
  ASSERT_TRUE(testing::eventually([&] { return live->lock()->elapsed >= 1.98; }));
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  auto record = load_record(id);
  ASSERT_TRUE(record.ok());
  EXPECT_NEAR(record->summary.duration_secs, 1.984, 1e-9) << "62 whole frames of two seconds";
  const std::string wav = read_whole_file(sessions() / (id + ".wav")).value_or("");
  // A 44-byte header plus 32000 bytes per second for two seconds: the delete did not cut the
  // recording.
  EXPECT_EQ(wav.size(), 44u + 2 * 32000) << "the recording holds all of the audio";
  EXPECT_TRUE(record->has_audio);
  // Checks the record file's own text, not only the loaded value.
  EXPECT_NE(read_whole_file(record_path(id).value()).value().find(R"("has_audio":true)"),
            std::string::npos);
}

TEST_F(RunningSessionFiles, ARecordingThatHoldsNoAudioIsNoRecording) {
  auto spec = testing::tone_spec();
  // The device delivers no samples at all.
  spec.samples = std::vector<float>{};
  use_device(spec);
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  const std::string id = std::to_string((*state.session.lock())->live->lock()->started_at);
  ASSERT_TRUE(stop().ok());
  EXPECT_FALSE(fs::exists(sessions() / (id + ".wav"))) << "an empty recording goes";
  EXPECT_NE(read_whole_file(record_path(id).value()).value().find(R"("has_audio":false)"),
            std::string::npos);
}

}  // namespace
}  // namespace lirra
