#include <gtest/gtest.h>

#include <atomic>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "deepgram/test_certificate.h"
#include "deepgram/ws_peer.h"
#include "lib/session_engine.h"
#include "store/record_store.h"
#include "support/engine_fixture.h"

namespace lirra {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::PeerSession;
using testing::WsPeer;

const testing::TestCertificate& cert() {
  static const auto c = testing::make_self_signed("IP:127.0.0.1");
  return c;
}

std::string final_words() {
  return R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"words":[)"
         R"({"word":"um","punctuated_word":"Um,","start":0.1,"end":0.3},)"
         R"({"word":"hello","punctuated_word":"hello.","start":0.4,"end":0.8}]}]}})";
}

// Whole sessions against the loopback speech peer: audio goes out, final words come back into
// the saved record unless they arrive after the stop's wait.
class SessionTranscription : public testing::EngineFixture {
 protected:
  Record run_session(std::uint16_t port) {
    engine.transcription.host = "127.0.0.1";
    engine.transcription.port = port;
    engine.transcription.trust = {cert().cert_pem};
    auto started = start_session(state, engine, std::nullopt, std::string("tok"));
    EXPECT_TRUE(started.ok()) << started.error();
    EXPECT_EQ(*started, R"({"device":"Fake Mic","transcribing":true})");
    auto stopped = stop();
    EXPECT_TRUE(stopped.ok()) << stopped.error();
    auto record = load_record(stopped->substr(7, stopped->find('"', 7) - 7));
    EXPECT_TRUE(record.ok());
    return std::move(record).value();
  }
};

TEST_F(SessionTranscription, FinalWordsReachTheRecord) {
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
  for (const auto& f : peer.log().frames())
    if (!f.text) audio_bytes += f.data.size();
  EXPECT_EQ(audio_bytes, 10u * 3200u) << "one second of audio in 100 ms chunks";
  EXPECT_EQ(app->payloads("lirra://transcript").size(), 1u);
}

TEST_F(SessionTranscription, WordsAfterTheStopsWaitAreLost) {
  engine.transcription_wait = 200ms;
  // The service holds its words back until the stop has answered: they come after the stop's
  // wait, however long the machine took, and the stop answers while the task still runs.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  WsPeer peer(cert(), [stopped](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    asio::steady_timer held(co_await asio::this_coro::executor);
    while (!stopped->load()) {
      held.expires_after(5ms);
      co_await held.async_wait(asio::use_awaitable);
    }
    co_await s.send_text(final_words());
    co_await s.close(boost::beast::websocket::close_code::normal);
  });
  const Record r = run_session(peer.port());
  stopped->store(true);
  EXPECT_TRUE(r.transcribed);
  EXPECT_TRUE(r.words.empty());
  EXPECT_TRUE(app->wait_for("lirra://transcript", 1)) << "the detached task still runs to its end";
}

}  // namespace
}  // namespace lirra
