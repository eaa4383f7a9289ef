// The transcription client of one session: stream_transcription streams the session's audio chunks
// and keep-alives to the speech service, closes the stream when the audio ends, stores the final
// words in LiveState and reports every result as "lirra://transcript"; run_transcription is the
// task body that turns a failure into one "lirra://error". Run it on AsyncRuntime::spawn.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "deepgram/connection.h"
#include "deepgram/frames.h"
#include "deepgram/listen_request.h"
#include "live/audio_chunk.h"
#include "live/live_state.h"
#include "runtime/app_handle.h"
#include "runtime/channel.h"
#include "runtime/result.h"

namespace lirra::deepgram {

struct TranscriptionInputs {
  std::string credential;  // a secret: sent only in the Authorization header
  std::string model;
  std::string language;
  Receiver<AudioChunk> chunks;
  SharedLiveState live;
  std::shared_ptr<AppHandle> app;
  // Seconds added to every word's times: the session time of the first chunk this connection
  // is sent, since the service counts from 0 on each connection.
  double time_offset = 0;
  // Runs on each result that holds words.
  std::function<void()> on_result = nullptr;
};

// Where and how to connect; the defaults are the product's.
struct ClientConfig {
  std::string host = std::string(kDefaultHost);
  std::uint16_t port = kDefaultPort;
  TrustStore trust;
  std::chrono::steady_clock::duration keep_alive = kKeepAlivePeriod;
  // When set, a service that sends nothing for this long, not even the pong to the ping sent
  // halfway, fails the connection (the WebSocket handshake too).
  std::optional<std::chrono::steady_clock::duration> idle_timeout = std::nullopt;
};

boost::asio::awaitable<Result<void>> stream_transcription(TranscriptionInputs in,
                                                          ClientConfig config = {});
boost::asio::awaitable<void> run_transcription(TranscriptionInputs in, ClientConfig config = {});

}  // namespace lirra::deepgram
