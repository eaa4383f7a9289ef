/*
 * Drives whole recording sessions through EngineFixture against WsPeer, a local TLS WebSocket peer
 * with a self-signed certificate for 127.0.0.1. Each test scripts what the peer does on each
 * connection. The fixture points the engine's transcription settings at the peer, starts a session
 * with a token, stops it and loads the saved record by the id in the stop's answer. The reconnect
 * tests record each connection's audio frames in a mutex-guarded Connections object, which the
 * peer scripts and the test thread share. The last two tests call can_pass and reconnect_delay
 * directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "deepgram/test_certificate.h"
#include "deepgram/ws_peer.h"
#include "lib/session_engine.h"
#include "lib/transcription_supervisor.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"

namespace lirra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::PeerSession;
using testing::WsPeer;

// Made once on first call and reused, so every peer and every engine trust list share one
// certificate, whose subject is the loopback IP the engine connects to.
const testing::TestCertificate& cert() {
  static const auto c = testing::make_self_signed("IP:127.0.0.1");
  return c;
}

// One final Results message with two words. The first test expects "um" to be marked a filler and
// counted in summary.fillers, which leaves summary.words at 1.
std::string final_words() {
  return R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"words":[)"
         R"({"word":"um","punctuated_word":"Um,","start":0.1,"end":0.3},)"
         R"({"word":"hello","punctuated_word":"hello.","start":0.4,"end":0.8}]}]}})";
}

// Whole sessions against the loopback speech peer: audio goes out, final words come back into
// the saved record unless they arrive after the stop's wait.
class SessionTranscription : public testing::EngineFixture {
 protected:
  void use_peer(std::uint16_t port) {
    engine.transcription.host = "127.0.0.1";
    engine.transcription.port = port;
    // Trusting the test certificate's PEM is what lets the TLS handshake with the self-signed peer
    // succeed.
    engine.transcription.trust = {cert().cert_pem};
  }
  void start() {
    auto started = start_session(state, engine, std::nullopt, std::string("tok"));
    // An ASSERT here only returns from start itself. A caller that must stop on failure wraps it
    // in ASSERT_NO_FATAL_FAILURE, as the stop-during-wait test does.
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, R"({"device":"Fake Mic","transcribing":true})");
  }
  Record stop_and_load() {
    auto stopped = stop();
    EXPECT_TRUE(stopped.ok()) << stopped.error();
    // The record id is the text from offset 7 of the stop's answer up to the next quote, so the id
    // must sit at that fixed place.
    auto record = load_record(stopped->substr(7, stopped->find('"', 7) - 7));
    EXPECT_TRUE(record.ok());
    return std::move(record).value();
  }
  Record run_session(std::uint16_t port) {
    use_peer(port);
    start();
    return stop_and_load();
  }
};

TEST_F(SessionTranscription, FinalWordsReachTheRecord) {
  // The peer answers only after the close-stream message, so the words arrive while the stop waits
  // for the task.
  WsPeer peer(cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    co_await s.send_text(final_words());
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
  const Record r = run_session(peer.port());
  EXPECT_TRUE(r.transcribed);
  ASSERT_EQ(r.words.size(), 2u);
  EXPECT_TRUE(r.words[0].filler);
  EXPECT_EQ(r.summary.fillers, 1u);
  EXPECT_EQ(r.summary.words, 1u);
  std::size_t audio_bytes = 0;
  // Counts binary frames only; text frames carry control messages such as the close-stream
  // request.
  for (const auto& f : peer.log().frames())
    if (!f.text) audio_bytes += f.data.size();
  // Each 100 ms chunk is 3200 bytes, so one second is 10 × 3200 = 32000 bytes.
  EXPECT_EQ(audio_bytes, 10u * 3200u) << "one second of audio in 100 ms chunks";
  EXPECT_EQ(app->payloads("lirra://transcript").size(), 1u);
}

TEST_F(SessionTranscription, WordsAfterTheStopsWaitAreLost) {
  // The peer waits on the flag rather than on a time, so it does not depend on this length, and a
  // short wait keeps the test quick.
  engine.transcription_wait = 200ms;
  // The service holds its words back until the stop has answered: they come after the stop's
  // wait, however long the machine took, and the stop answers while the task still runs.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  // The flag is held by shared_ptr, so the peer's coroutine still owns it after run_session has
  // returned.
  WsPeer peer(cert(), [stopped](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    asio::steady_timer held(co_await asio::this_coro::executor);
    // Polls every 5 ms on the peer's own executor, so the peer never blocks its thread while the
    // engine's stop runs.
    while (!stopped->load()) {
      held.expires_after(5ms);
      co_await held.async_wait(asio::use_awaitable);
    }
    co_await s.send_text(final_words());
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
  const Record r = run_session(peer.port());
  // Set only after the record was saved and loaded, which puts the words after the wait in every
  // run.
  stopped->store(true);
  EXPECT_TRUE(r.transcribed);
  // transcribed stays true even though no words got in.
  EXPECT_TRUE(r.words.empty());
  EXPECT_TRUE(app->wait_for("lirra://transcript", 1)) << "the detached task still runs to its end";
}

// std::to_string prints six decimals: 0.1 gives start 0.100000 and end 0.300000.
std::string words_at(double start) {
  return R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"words":[)"
         R"({"word":"again","punctuated_word":"again","start":)" +
         std::to_string(start) + R"(,"end":)" + std::to_string(start + 0.2) + "}]}]}}";
}

// What the service's connections saw, one entry a connection, shared with its scripts.
struct Connections {
  std::mutex mu;
  // Indexed by the order in which connections opened; each value is that connection's count of
  // binary frames.
  std::vector<std::size_t> audio_frames;
  // Each script calls this first, so the indexes follow the order in which connections reach the
  // peer.
  std::size_t opened() {
    std::lock_guard lock(mu);
    audio_frames.push_back(0);
    return audio_frames.size() - 1;
  }
  void heard(std::size_t c) {
    std::lock_guard lock(mu);
    ++audio_frames[c];
  }
  // Returns a copy, so the test can read it while scripts still run.
  std::vector<std::size_t> seen() {
    std::lock_guard lock(mu);
    return audio_frames;
  }
};

// Reads audio until the close-stream text, counting it; false when the connection ended first.
asio::awaitable<bool> count_audio(PeerSession& s, Connections& log, std::size_t c) {
  // read() yields an empty optional when the connection ends, which leaves the loop and answers
  // false.
  while (auto f = co_await s.read()) {
    if (f->text && f->data == R"({"type":"CloseStream"})") co_return true;
    if (!f->text) log.heard(c);
  }
  co_return false;
}

// A session whose connection fails mid-stream: the failure is told once, the supervisor connects
// again, and the words after the return are on the session clock.
class SessionReconnect : public SessionTranscription {
 protected:
  void SetUp() override {
    SessionTranscription::SetUp();
    // A four-second tone played in real time, so the session lasts long enough for a drop and a
    // reconnect.
    auto spec = testing::tone_spec(kSeconds, 1);
    spec.speed = 1;  // 100 ms of audio every 100 ms
    mic = use_device(std::move(spec));
  }
  // The session runs until the microphone has played all of its audio.
  Record run_to_end(std::uint16_t port) {
    use_peer(port);
    start();
    // 64000 samples is four seconds at 16000 a second, so the stop comes only after all 40 chunks
    // were captured.
    EXPECT_TRUE(testing::eventually([&] { return mic->log()->samples == kSeconds * 16000; }));
    return stop_and_load();
  }
  static constexpr double kSeconds = 4;
  std::shared_ptr<testing::FakeDevice> mic;
  Connections connections;
};

TEST_F(SessionReconnect, ADroppedConnectionComesBackOnTheSessionClock) {
  WsPeer peer(cert(), [this](PeerSession& s) -> asio::awaitable<void> {
    const std::size_t c = connections.opened();
    co_await s.accept();
    // Connection 0 takes five reads, sends one word and drops without a close handshake. Later
    // connections count audio up to the close-stream and answer with the same word time.
    if (c == 0) {
      for (int i = 0; i < 5; ++i)
        if (auto f = co_await s.read(); f && !f->text) connections.heard(c);
      co_await s.send_text(words_at(0.1));
      s.drop(true);
      co_return;
    }
    if (co_await count_audio(s, connections, c)) co_await s.send_text(words_at(0.1));
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
  const Record r = run_to_end(peer.port());
  const auto seen = connections.seen();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_GT(seen[1], 0u);
  // The second connection had every chunk from its first on: its times start there.
  const double offset = (kSeconds * 10 - double(seen[1])) / 10;
  ASSERT_EQ(r.words.size(), 2u);
  EXPECT_DOUBLE_EQ(r.words[0].start, 0.1);
  EXPECT_NEAR(r.words[1].start, offset + 0.1, 1e-9);
  EXPECT_GE(offset, 0.5) << "after the first connection's five chunks";
  // The drop gives one error event and the recovery gives another.
  const auto told = app->payloads("lirra://error");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].rfind("\"Transcription stopped: ", 0), 0u) << told[0];
  EXPECT_EQ(told[1], "\"The transcript is back.\"");
}

TEST_F(SessionReconnect, ARefusedReconnectEndsTheTranscription) {
  WsPeer peer(cert(), [this](PeerSession& s) -> asio::awaitable<void> {
    const std::size_t c = connections.opened();
    // From the second connection on, the upgrade is refused with 401, which can_pass counts as
    // final.
    if (c > 0) co_return co_await s.refuse(boost::beast::http::status::unauthorized);
    co_await s.accept();
    (void)co_await s.read();
    s.drop(true);
  });
  run_to_end(peer.port());
  EXPECT_EQ(connections.seen().size(), 2u) << "no attempt after the refusal";
  const auto told = app->payloads("lirra://error");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "\"Transcription stopped: HTTP error: 401 Unauthorized\"");
}

TEST_F(SessionReconnect, ASilentServiceIsDroppedAndConnectedAgain) {
  // The engine drops a connection that stays silent this long.
  engine.transcription.idle_timeout = 1s;
  WsPeer peer(cert(), [this](PeerSession& s) -> asio::awaitable<void> {
    const std::size_t c = connections.opened();
    co_await s.accept();
    if (c == 0) {
      // Nothing read, so not even the ping is answered; the client gives up long before this.
      asio::steady_timer still(co_await asio::this_coro::executor, 30s);
      co_await still.async_wait(asio::use_awaitable);
      co_return;
    }
    if (co_await count_audio(s, connections, c)) co_await s.send_text(words_at(0.1));
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
  const Record r = run_to_end(peer.port());
  EXPECT_EQ(connections.seen().size(), 2u);
  // Only the second connection answers, so the record has one word.
  EXPECT_EQ(r.words.size(), 1u);
  EXPECT_EQ(app->payloads("lirra://error"),
            (std::vector<std::string>{"\"Transcription stopped: IO error: the speech service "
                                      "stopped answering\"",
                                      "\"The transcript is back.\""}));
}

// The stop ends the wait before a reconnect: no connection is made after it.
TEST_F(SessionReconnect, AStopDuringTheWaitEndsIt) {
  WsPeer peer(cert(), [this](PeerSession& s) -> asio::awaitable<void> {
    connections.opened();
    co_await s.accept();
    (void)co_await s.read();
    s.drop(true);
  });
  use_peer(peer.port());
  ASSERT_NO_FATAL_FAILURE(start());
  // The first error event means the drop was seen and the supervisor is between connections.
  ASSERT_TRUE(app->wait_for("lirra://error", 1));
  // The lambda copies the task handle and releases the session guard when it returns, so the slot
  // is not held while stop runs.
  const TaskHandle<void> task = [&] {
    auto running = state.session.lock();
    return *(*running)->transcription_task;
  }();
  ASSERT_TRUE(stop().ok());
  // The task has to end within the hang limit instead of sitting out its wait.
  EXPECT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_EQ(connections.seen().size(), 1u);
}

TEST(TranscriptionSupervisor, WhatCanPass) {
  // Transient failures may go on to a reconnect: IO errors, WebSocket resets, 429 and 5xx.
  // Authentication, client, TLS, format, encoding, size and URL failures may not.
  const std::pair<const char*, bool> cases[] = {
      {"IO error: Connection refused (os error 111)", true},
      {"IO error: could not resolve to any address", true},
      {"IO error: the speech service stopped answering", true},
      {"WebSocket protocol error: Connection reset without closing handshake", true},
      {"WebSocket protocol error: Sending after closing is not allowed", true},
      {"Trying to work with closed connection", true},
      {"HTTP error: 429 Too Many Requests", true},
      {"HTTP error: 500 Internal Server Error", true},
      {"HTTP error: 503 Service Unavailable", true},
      {"HTTP error: 401 Unauthorized", false},
      {"HTTP error: 403 Forbidden", false},
      {"HTTP error: 400 Bad Request", false},
      {"HTTP error: 404 Not Found", false},
      {"TLS error: certificate verify failed", false},
      {"HTTP format error: bad version", false},
      {"UTF-8 encoding error: invalid UTF-8 sequence in a text message", false},
      {"Space limit exceeded: Message too long: more than the 64 MiB message limit", false},
      {"URL error: invalid language", false},
  };
  for (const auto& [failure, passes] : cases) EXPECT_EQ(can_pass(failure), passes) << failure;
}

TEST(TranscriptionSupervisor, BackoffDoublesToThirtySeconds) {
  // Doubling from one second gives 1, 2, 4, 8, 16, and then 32 is capped to 30.
  const unsigned expected[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (unsigned i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(reconnect_delay(i).count(), expected[i]) << i;
  // A very large attempt count still gives the cap.
  EXPECT_EQ(reconnect_delay(1000).count(), 30);
}

}  // namespace
}  // namespace lirra
