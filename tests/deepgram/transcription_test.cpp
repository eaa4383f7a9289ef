#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <thread>

#include "deepgram/connection.h"
#include "deepgram/listen_request.h"
#include "deepgram/test_certificate.h"
#include "deepgram/transcription.h"
#include "deepgram/ws_peer.h"
#include "runtime/async_runtime.h"
#include "runtime/panic.h"
#include "support/fake_app.h"
#include "support/hang_limit.h"

namespace lirra::deepgram {
namespace {

using namespace std::chrono_literals;
using boost::beast::http::status;
using boost::beast::websocket::close_code;
using testing::FakeApp;
using testing::PeerFrame;
using testing::PeerSession;
using testing::TestCertificate;
using testing::WsPeer;

constexpr const char* kCredential = "sekrit-token-42";

const TestCertificate& peer_cert() {
  static const TestCertificate cert = testing::make_self_signed("IP:127.0.0.1,DNS:localhost");
  return cert;
}

std::string result_json(bool is_final, const std::string& words) {
  return R"({"type":"Results","is_final":)" + std::string(is_final ? "true" : "false") +
         R"(,"channel":{"alternatives":[{"words":[)" + words + "]}]}}";
}

std::string word_json(const char* w, double start) {
  return R"({"word":")" + std::string(w) + R"(","start":)" + std::to_string(start) + R"(,"end":)" +
         std::to_string(start + 0.25) + "}";
}

AudioChunk chunk_of(std::int16_t value) {
  AudioChunk c;
  c.samples.fill(value);
  return c;
}

bool is_keep_alive(const PeerFrame& f) {
  return f.text && f.data == kKeepAlive;
}

// One client session against a peer: the chunk channel, the live state and the recorded events.
class TranscriptionTest : public ::testing::Test {
 protected:
  TaskHandle<void> start(std::uint16_t port, TrustStore trust = {peer_cert().cert_pem},
                         std::chrono::milliseconds keep_alive = 5s,
                         std::string host = "127.0.0.1") {
    auto [tx, rx] = make_channel<AudioChunk>();
    chunks = std::move(tx);
    ClientConfig config{std::move(host), port, std::move(trust), keep_alive};
    TranscriptionInputs in{kCredential, "nova-2", "en-US", std::move(rx), live, app};
    if (queued) {
      for (std::int16_t i = 0; i < *queued; ++i) chunks.send(chunk_of(i));
      chunks.reset();
    }
    return rt.spawn(run_transcription(std::move(in), std::move(config)));
  }

  std::vector<Word> stored() { return live->lock()->words; }

  // Audio goes on until the client fails a send (within the hang limit).
  void send_until_it_ends(TaskHandle<void>& task) {
    testing::eventually([&] {
      chunks.send(chunk_of(1));
      return task.wait_for(10ms);
    });
  }

  void expect_error(TaskHandle<void>& task, const std::string& text) {
    chunks.reset();
    ASSERT_TRUE(task.wait_for(testing::kHangLimit));
    auto errors = app->payloads("lirra://error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "\"Transcription stopped: " + text + "\"");
    EXPECT_EQ(errors[0].find(kCredential), std::string::npos);
  }

  AsyncRuntime rt{2, 1};
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  SharedLiveState live = make_live_state(0, true);
  Sender<AudioChunk> chunks = make_channel<AudioChunk>().first;
  std::optional<std::int16_t> queued;  // chunks sent, then the channel closed, before the start
};

// Stop while connecting: the whole session's audio, then the close-stream frame; the results that
// follow are stored (finals only) and reported; a close with 1011 ends the client normally.
TEST_F(TranscriptionTest, StopWhileConnectingSendsAllAudioThenStoresFinalResults) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    co_await s.send_text(result_json(false, word_json("one", 0.1) + "," + word_json("two", 0.2) +
                                                "," + word_json("three", 0.3)));
    co_await s.send_text(result_json(true, word_json("Hello,", 1) + "," + word_json("Um.", 2)));
    co_await s.send_text(R"({"type":"results","is_final":true,"channel":{"alternatives":[)"
                         R"({"words":[{"word":"ignored"}]}]}})");
    co_await s.send_text(R"({"type":"Metadata"})");
    co_await s.send_binary("\x01\x02");
    co_await s.ping();
    co_await s.send_text(result_json(true, ""));
    co_await s.send_text(
        result_json(true, word_json("a", 3) + "," + word_json("b", 4) + "," + word_json("c", 5)));
    co_await s.close(close_code::internal_error);
  });
  queued = 12;
  auto task = start(peer.port());
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app->payloads("lirra://error").empty());

  EXPECT_EQ(peer.log().target(),
            "/v1/listen?model=nova-2&language=en-US&encoding=linear16&sample_rate=16000"
            "&channels=1&interim_results=true&filler_words=true&punctuate=true&endpointing=300"
            "&mip_opt_out=true");
  const auto headers = peer.log().headers();
  ASSERT_EQ(headers.count("authorization"), 1u);
  EXPECT_EQ(headers.find("authorization")->second, std::string("Bearer ") + kCredential);
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) names.push_back(name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"authorization", "connection", "host", "sec-websocket-key",
                                      "sec-websocket-version", "upgrade"}));
  EXPECT_EQ(headers.find("host")->second, "127.0.0.1:" + std::to_string(peer.port()));

  std::vector<PeerFrame> audio;
  const auto frames = peer.log().frames();
  ASSERT_FALSE(frames.empty());
  for (const PeerFrame& f : frames)
    if (!f.text) audio.push_back(f);
  ASSERT_EQ(audio.size(), 12u);
  for (std::size_t i = 0; i < audio.size(); ++i)
    EXPECT_EQ(audio[i].data, chunk_payload(chunk_of(static_cast<std::int16_t>(i))));
  EXPECT_TRUE(frames.back().text);
  EXPECT_EQ(frames.back().data, kCloseStream);
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
    if (frames[i].text) {
      EXPECT_TRUE(is_keep_alive(frames[i])) << frames[i].data;
    }
  }

  const auto events = app->payloads("lirra://transcript");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_NE(events[0].find(R"("is_final":false)"), std::string::npos);
  EXPECT_EQ(events[1],
            R"({"words":[{"word":"hello","text":"Hello,","start":1.0,"end":1.25,"filler":false},)"
            R"({"word":"um","text":"Um.","start":2.0,"end":2.25,"filler":true}],"is_final":true})");
  EXPECT_EQ(events[2], R"({"words":[],"is_final":true})");
  const auto words = stored();
  ASSERT_EQ(words.size(), 5u);
  const char* expected[] = {"hello", "um", "a", "b", "c"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(words[i].word, expected[i]);
}

// Keep-alives go out on schedule while no audio flows, audio follows live, and the end of the
// audio closes the stream.
TEST_F(TranscriptionTest, KeepAlivesWhileIdleThenLiveAudio) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read_until_close_stream();
    co_await s.close(close_code::normal);
  });
  auto task = start(peer.port(), {peer_cert().cert_pem}, 20ms);
  ASSERT_TRUE(peer.log().wait([](const auto& frames) { return frames.size() >= 4; }));
  for (const PeerFrame& f : peer.log().frames()) EXPECT_TRUE(is_keep_alive(f)) << f.data;
  chunks.send(chunk_of(-2));
  chunks.send(chunk_of(7));
  ASSERT_TRUE(peer.log().wait([](const auto& frames) {
    std::size_t binary = 0;
    for (const PeerFrame& f : frames) binary += !f.text;
    return binary == 2;
  }));
  chunks.reset();
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app->payloads("lirra://error").empty());
  const auto frames = peer.log().frames();
  EXPECT_EQ(frames.back().data, kCloseStream);
  EXPECT_EQ(peer.log().count(false, chunk_payload(chunk_of(-2))), 1u);
  EXPECT_EQ(chunk_payload(chunk_of(-2)).substr(0, 2), "\xFE\xFF");
}

TEST_F(TranscriptionTest, RefusedUpgradeReportsStatusAndReleasesTheChannel) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.refuse(status::unauthorized);
  });
  auto task = start(peer.port());
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_FALSE(chunks.send(chunk_of(1)));  // the audio side drops chunks from now on
  expect_error(task, "HTTP error: 401 Unauthorized");
  EXPECT_TRUE(app->payloads("lirra://transcript").empty());
}

TEST_F(TranscriptionTest, ServiceClosingMidSessionFailsTheNextSend) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read();
    co_await s.send_text(result_json(true, word_json("last", 1)));
    co_await s.close(close_code::normal);
  });
  auto task = start(peer.port());
  ASSERT_TRUE(app->wait_for("lirra://transcript", 1));
  send_until_it_ends(task);
  expect_error(task, "WebSocket protocol error: Sending after closing is not allowed");
  EXPECT_EQ(stored().size(), 1u);
}

// A close body: the code in network order, then the reason.
std::string close_body(unsigned code, std::string reason = "") {
  return std::string{char(code >> 8), char(code & 0xff)} + reason;
}

// Whatever the code of the service's close, also one that no peer may send, or a close body the
// WebSocket layer finds malformed, the reading side ends normally: no error at the end of a
// session, the words already stored kept, and mid-session the send after it fails as after any
// close.
TEST_F(TranscriptionTest, ACloseWithAnyCodeEndsTheReadingNormally) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"999", close_body(999)},   {"1004", close_body(1004)},
      {"1005", close_body(1005)}, {"1006", close_body(1006, "abnormal")},
      {"1015", close_body(1015)}, {"2000", close_body(2000)},
      {"one byte", "\x03"},       {"reason not UTF-8", close_body(1000, "\xFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app = std::make_shared<FakeApp>();
    live = make_live_state(0, true);
    WsPeer peer(peer_cert(), [body = c.body](PeerSession& s) -> asio::awaitable<void> {
      co_await s.accept();
      co_await s.read_until_close_stream();
      co_await s.send_text(result_json(true, word_json("kept", 1)));
      co_await s.close_raw(body);
    });
    queued = 2;
    auto task = start(peer.port());
    ASSERT_TRUE(task.wait_for(testing::kHangLimit));
    EXPECT_TRUE(app->payloads("lirra://error").empty()) << app->payloads("lirra://error")[0];
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].word, "kept");
  }

  queued.reset();
  app = std::make_shared<FakeApp>();
  live = make_live_state(0, true);
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read();
    co_await s.send_text(result_json(true, word_json("last", 1)));
    co_await s.close_raw(close_body(1005));
  });
  auto task = start(peer.port());
  ASSERT_TRUE(app->wait_for("lirra://transcript", 1));
  send_until_it_ends(task);
  expect_error(task, "WebSocket protocol error: Sending after closing is not allowed");
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(TranscriptionTest, BrokenConnectionFailsWithTheReadingSide) {
  struct Case {
    bool abort;
    const char* text;
  };
  const Case cases[] = {
      {false, "WebSocket protocol error: Connection reset without closing handshake"},
      {true, "IO error: Connection reset by peer (os error 104)"},
  };
  for (const Case& c : cases) {
    app = std::make_shared<FakeApp>();
    // The end of the audio comes only once the connection is gone: the client's close-stream
    // frame would otherwise meet a peer that resets the connection on closing.
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    WsPeer peer(peer_cert(), [abort = c.abort, dropped](PeerSession& s) -> asio::awaitable<void> {
      co_await s.accept();
      co_await s.read();
      s.drop(abort);
      dropped->store(true);
    });
    auto task = start(peer.port());
    ASSERT_TRUE(testing::eventually([&] { return dropped->load(); }));
    expect_error(task, c.text);
  }
}

// The WebSocket layer gives a connection's first failure to whichever operation meets it and
// fails the other one as aborted. When the sending side meets a reset first, the read must still
// report that failure: the reading side's failure is the one the session shows.
TEST(ConnectionHalves, AReadAfterTheSendersFailureReportsThatFailure) {
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  WsPeer peer(peer_cert(), [dropped](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.read();
    s.drop(true);
    dropped->store(true);
  });
  auto request = build_listen_request("127.0.0.1", peer.port(), "nova-2", "en-US", kCredential);
  ASSERT_TRUE(request);
  // Stepped by hand on one thread so that the send meets the reset before any read. (No
  // temporaries inside the co_await expressions: GCC 12 may destroy them twice.)
  const TrustStore trust{peer_cert().cert_pem};
  asio::io_context io;
  std::shared_ptr<Connection> connection;
  const auto run = [&io](auto step) {
    io.restart();
    asio::co_spawn(io, std::move(step), asio::detached);
    io.run();
  };
  run([&]() -> asio::awaitable<void> {
    auto c = co_await connect(*request, trust);
    if (!c) co_return;
    connection = *c;
    SendHalf tx(connection);
    (void)co_await tx.send_text("first");
  });
  ASSERT_TRUE(connection);
  ASSERT_TRUE(testing::eventually([&] { return dropped->load(); }));

  // The reset may take a moment to arrive: sends go on until one fails.
  std::optional<Result<void>> sent;
  ASSERT_TRUE(testing::eventually([&] {
    run([&]() -> asio::awaitable<void> {
      SendHalf tx(connection);
      sent = co_await tx.send_text("more");
    });
    return sent && !*sent;
  }));
  std::optional<Result<Incoming>> read;
  run([&]() -> asio::awaitable<void> {
    ReceiveHalf rx(connection);
    read = co_await rx.next();
  });
  ASSERT_TRUE(read);
  ASSERT_FALSE(*read);
  EXPECT_EQ(read->error(), sent->error());
  EXPECT_THAT(read->error(), ::testing::AnyOf("IO error: Connection reset by peer (os error 104)",
                                              "IO error: Broken pipe (os error 32)"));
}

TEST_F(TranscriptionTest, TextThatIsNotUtf8FailsTheClient) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.send_text("{\"type\":\"Results\xFF\"}");
    co_await s.read_until_close_stream();
  });
  // No wait for the first keep-alive: the client may read the text and fail the connection
  // before that frame reaches the peer. The reading side fails first either way.
  auto task = start(peer.port());
  expect_error(task, "UTF-8 encoding error: invalid UTF-8 sequence in a text message");
}

TEST_F(TranscriptionTest, PoisonedLiveStateStoresNothingButReportsAndGoesOn) {
  auto old = set_panic_hook([](const PanicInfo&) {});
  std::thread([&] {
    run_guarded([&] {
      auto g = live->lock();
      panic("analysis failed");
    });
  }).join();
  set_panic_hook(old);
  ASSERT_TRUE(live->is_poisoned());
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.send_text(result_json(true, word_json("one", 1)));
    co_await s.send_text(result_json(true, word_json("two", 2)));
    co_await s.read_until_close_stream();
    co_await s.close(close_code::normal);
  });
  auto task = start(peer.port());
  ASSERT_TRUE(app->wait_for("lirra://transcript", 2));
  chunks.reset();
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app->payloads("lirra://error").empty());
  EXPECT_TRUE(live->lock()->words.empty());
}

// Ten-megabyte messages, a valid result padded out and plain garbage, are read whole and the
// session goes on.
TEST_F(TranscriptionTest, TenMegabyteMessagesAreReadAndTheSessionGoesOn) {
  WsPeer peer(peer_cert(), [](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    const std::string padding(10u << 20, 'x');
    co_await s.send_text(R"({"type":"Results","is_final":true,"padding":")" + padding +
                         R"(","channel":{"alternatives":[{"words":[)" + word_json("big", 1) +
                         "]}]}}");
    co_await s.send_text(padding);
    co_await s.send_binary(padding);
    co_await s.send_text(result_json(true, word_json("small", 2)));
    co_await s.read_until_close_stream();
    co_await s.close(close_code::normal);
  });
  auto task = start(peer.port());
  ASSERT_TRUE(app->wait_for("lirra://transcript", 2));
  chunks.send(chunk_of(1));
  chunks.reset();
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  EXPECT_TRUE(app->payloads("lirra://error").empty());
  const auto words = stored();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].word, "big");
  EXPECT_EQ(words[1].word, "small");
}

// A service that accepts and then never reads nor answers holds the client only until the
// connection goes; the audio sent meanwhile is not lost to a crash.
TEST_F(TranscriptionTest, StalledServiceHoldsTheClientUntilTheConnectionGoes) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  WsPeer peer(peer_cert(), [release](PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    asio::steady_timer t(co_await asio::this_coro::executor);
    while (!release->load()) {
      t.expires_after(10ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    s.drop(true);
  });
  auto task = start(peer.port());
  for (int i = 0; i < 2000; ++i) chunks.send(chunk_of(1));  // more than the socket buffers hold
  chunks.reset();
  EXPECT_FALSE(task.wait_for(500ms)) << "the client waits for the service";
  release->store(true);
  ASSERT_TRUE(task.wait_for(testing::kHangLimit));
  const auto errors = app->payloads("lirra://error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("\"Transcription stopped: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[0].find(kCredential), std::string::npos);
}

TEST_F(TranscriptionTest, ConnectFailuresNameTheirLayer) {
  const TestCertificate other = testing::make_self_signed("IP:127.0.0.1");
  const TestCertificate wrong_name = testing::make_self_signed("DNS:elsewhere.example");
  struct Case {
    const TestCertificate* served;
    std::string trusted;
    std::string text;
  };
  const Case cases[] = {
      {&peer_cert(), other.cert_pem,
       "TLS error: certificate verify failed (SSL routines): self-signed certificate"},
      {&wrong_name, wrong_name.cert_pem,
       "TLS error: certificate verify failed (SSL routines): IP address mismatch"},
  };
  for (const Case& c : cases) {
    app = std::make_shared<FakeApp>();
    WsPeer peer(*c.served, [](PeerSession& s) -> asio::awaitable<void> { co_await s.accept(); });
    auto task = start(peer.port(), {c.trusted});
    expect_error(task, c.text);
  }
  // A closed port.
  std::uint16_t closed_port;
  {
    asio::io_context io;
    asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }
  app = std::make_shared<FakeApp>();
  auto task = start(closed_port);
  expect_error(task, "IO error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace lirra::deepgram
