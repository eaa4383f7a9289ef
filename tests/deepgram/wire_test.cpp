/*
 * Pins the client's wire-level pieces without a network: the listen request and its input checks,
 * result-message parsing, word normalization, app payloads, audio chunk bytes, fixed control
 * frames and keep-alive timing.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "deepgram/frames.h"
#include "deepgram/listen_request.h"
#include "deepgram/result_message.h"
#include "deepgram/words.h"

namespace lirra::deepgram {
namespace {

// The credential goes into the Bearer header byte for byte, tab included, and a non-default port
// such as 8443 is appended to the Host header.
TEST(ListenRequest, AddressAndHeaderExactly) {
  auto req = build_listen_request(kDefaultHost, kDefaultPort, "nova-2", "en-US", "tok\t123");
  ASSERT_TRUE(req.ok()) << req.error();
  EXPECT_EQ(req->target,
            "/v1/listen?model=nova-2&language=en-US&encoding=linear16&sample_rate=16000"
            "&channels=1&interim_results=true&filler_words=true&punctuate=true&endpointing=300"
            "&mip_opt_out=true");
  EXPECT_EQ(req->authorization, "Bearer tok\t123");
  EXPECT_EQ(req->host, "api.deepgram.com");
  EXPECT_EQ(req->host_header, "api.deepgram.com");  // no port written for 443
  auto local = build_listen_request("127.0.0.1", 8443, "nova-2", "fr", "t");
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(local->host_header, "127.0.0.1:8443");
}

TEST(ListenRequest, RefusesBadAddressOrCredentialBeforeConnecting) {
  struct Case {
    std::string host, model, language, credential, error;
  };
  // Bad model or language text fails URL building: a space, '#', a quote, non-ASCII bytes, or a
  // '%' without a full escape (unlike the valid "a%2Fb" below). CR LF, NUL or DEL in the
  // credential fails header building. The NUL case is built with length 3 so the byte after it is
  // kept.
  const Case cases[] = {
      {"api.deepgram.com", "nova 2", "en-US", "t", "HTTP format error: invalid uri character"},
      {"api.deepgram.com", "nova-2#x", "en-US", "t", "HTTP format error: invalid uri character"},
      {"api.deepgram.com", "nova-2", "en\"US", "t", "HTTP format error: invalid uri character"},
      {"api.deepgram.com", "n\xC3\xA9", "en-US", "t", "HTTP format error: invalid uri character"},
      {"api.deepgram.com", "nova%2", "en-US", "t", "HTTP format error: invalid uri character"},
      {"api.deepgram.com", "nova-2", "en-US", "secret\r\nX-Evil: 1",
       "failed to parse header value"},
      {"api.deepgram.com", "nova-2", "en-US", std::string("a\0b", 3),
       "failed to parse header value"},
      {"api.deepgram.com", "nova-2", "en-US", "a\x7F", "failed to parse header value"},
      {"", "nova-2", "en-US", "t", "URL error: empty host name"},
  };
  for (const Case& c : cases) {
    auto req = build_listen_request(c.host, kDefaultPort, c.model, c.language, c.credential);
    ASSERT_FALSE(req.ok()) << c.model << " " << c.language;
    EXPECT_EQ(req.error(), c.error);
    // No error text may echo the credential; the CR LF case carries "secret" to check this.
    EXPECT_EQ(req.error().find("secret"), std::string::npos);
  }
  // Percent escapes and bytes from 0x80 in the credential are valid.
  EXPECT_TRUE(build_listen_request(kDefaultHost, kDefaultPort, "a%2Fb", "es", "\xC3\xA9").ok());
}

// Only a top-level JSON object whose type is exactly "Results" yields a message, and trailing text
// rejects it. Inside an accepted message a wrongly typed field falls back to its default rather
// than failing, and only the first alternative is read.
TEST(ResultMessage, OnlyResultsTypeWithDefaults) {
  struct Case {
    const char* text;
    bool result;
    bool is_final;
    std::vector<RawWord> words;
  };
  // The last case traces the word defaults: a numeric word gives "", the string "1.5" for end
  // gives 0.0, the bare 5 gives a default RawWord, and a null punctuated_word stays empty.
  const Case cases[] = {
      {R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"words":[
         {"word":"hi","punctuated_word":"Hi,","start":1,"end":1.5}]},{"words":[{"word":"x"}]}]}})",
       true,
       true,
       {{"hi", "Hi,", 1.0, 1.5}}},
      {R"({"type":"results","is_final":true})", false, false, {}},
      {R"({"type":"Metadata"})", false, false, {}},
      {R"({"is_final":true})", false, false, {}},
      {R"(["Results"])", false, false, {}},
      {"not json", false, false, {}},
      {R"({"type":"Results"} trailing)", false, false, {}},
      {R"({"type":"Results","is_final":"yes"})", true, false, {}},
      {R"({"type":"Results","channel":[]})", true, false, {}},
      {R"({"type":"Results","channel":{"alternatives":[]}})", true, false, {}},
      {R"({"type":"Results","channel":{"alternatives":[{"words":{}}]}})", true, false, {}},
      {R"({"type":"Results","channel":{"alternatives":[7]}})", true, false, {}},
      {R"({"channel":{"alternatives":[{"words":[{"start":-2,"end":"1.5","word":3}, 5,
         {"word":"a","punctuated_word":null,"start":1e-3}]}]},"type":"Results","is_final":false})",
       true,
       false,
       {{"", std::nullopt, -2.0, 0.0}, {}, {"a", std::nullopt, 0.001, 0.0}}},
  };
  for (const Case& c : cases) {
    auto msg = read_result_message(c.text);
    ASSERT_EQ(msg.has_value(), c.result) << c.text;
    if (!msg) continue;
    EXPECT_EQ(msg->is_final, c.is_final) << c.text;
    EXPECT_EQ(msg->words, c.words) << c.text;
  }
}

// The word is the raw word lowercased with outer punctuation trimmed, while text is the punctuated
// form if present, else the raw word; so {"", "Hi"} keeps an empty word. "um", "erm" and "UHM"
// count as fillers, "hmmm" and "uh-huh" do not.
TEST(Words, TrimLowerAndFillers) {
  struct Case {
    RawWord raw;
    Word expected;
  };
  const Case cases[] = {
      {{"Hello,", "Hello,", 0.5, 0.9}, {"hello", "Hello,", 0.5, 0.9, false}},
      {{"Um.", std::nullopt}, {"um", "Um.", 0, 0, true}},
      {{"hmmm", std::nullopt}, {"hmmm", "hmmm", 0, 0, false}},
      {{"uh-huh", std::nullopt}, {"uh-huh", "uh-huh", 0, 0, false}},
      {{"erm", std::nullopt}, {"erm", "erm", 0, 0, true}},
      {{"UHM", std::nullopt}, {"uhm", "UHM", 0, 0, true}},
      {{"...", std::nullopt}, {"", "...", 0, 0, false}},
      {{"", "Hi"}, {"", "Hi", 0, 0, false}},
      {{"x\xC2\xB2", std::nullopt}, {"x\xC2\xB2", "x\xC2\xB2", 0, 0, false}},
      {{"\xC3\x89"
        "COLE!",
        std::nullopt},
       {"\xC3\xA9"
        "cole",
        "\xC3\x89"
        "COLE!",
        0, 0, false}},
      {{"\"Don't\"", "\"Don't\""}, {"don't", "\"Don't\"", 0, 0, false}},
      // Final sigma in context, and a one-to-many mapping (U+0130 -> i + combining dot).
      {{"\xCE\x9F\xCE\xA3", std::nullopt}, {"\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\xA3", 0, 0, false}},
      {{"\xC4\xB0", std::nullopt}, {"i\xCC\x87", "\xC4\xB0", 0, 0, false}},
      {{"\xE2\x85\xA2.", std::nullopt}, {"\xE2\x85\xB2", "\xE2\x85\xA2.", 0, 0, false}},  // Nl
  };
  for (const Case& c : cases) EXPECT_EQ(build_word(c.raw), c.expected) << c.raw.word;
}

// Times print with a decimal place (1.0, not 1), and the error payload is a JSON string with its
// inner quotes escaped.
TEST(Payloads, TranscriptAndErrorJson) {
  const std::vector<Word> words = {{"um", "Um,", 1.0, 1.25, true}};
  EXPECT_EQ(transcript_payload(words, true),
            R"({"words":[{"word":"um","text":"Um,","start":1.0,"end":1.25,"filler":true}],)"
            R"("is_final":true})");
  EXPECT_EQ(transcript_payload({}, false), R"({"words":[],"is_final":false})");
  EXPECT_EQ(error_payload("HTTP error: 401 \"Unauthorized\""),
            R"("Transcription stopped: HTTP error: 401 \"Unauthorized\"")");
}

// Samples are written as 16-bit little-endian: -2 (0xFFFE) becomes FE FF, 0x1234 becomes 34 12,
// and -32768 becomes 00 80. The last sample sits at offset 3198 of 3200 bytes, two bytes per
// sample.
TEST(Frames, ChunkBytesAndFixedTexts) {
  AudioChunk chunk;
  chunk.samples[0] = -2;
  chunk.samples[1] = 0x1234;
  chunk.samples[kChunkSamples - 1] = -32768;
  const std::string bytes = chunk_payload(chunk);
  ASSERT_EQ(bytes.size(), 3200u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFE\xFF\x34\x12", 4));
  EXPECT_EQ(bytes.substr(3198), std::string("\x00\x80", 2));
  EXPECT_EQ(kKeepAlive.size(), 20u);
  EXPECT_EQ(kCloseStream.size(), 22u);
}

// The first keep-alive is due at the start. Each served() adds one period to the previous due
// time, so two calls from t0 with a 5 s period give t0 + 10 s.
TEST(Frames, KeepAliveDueAtOnceThenOnWholePeriods) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  KeepAliveSchedule s(t0, 5s);
  EXPECT_EQ(s.next_due(), t0);
  s.served();
  s.served();  // an overdue tick is due at its own time, not pushed back by a slow send
  EXPECT_EQ(s.next_due(), t0 + 10s);
}

}  // namespace
}  // namespace lirra::deepgram
