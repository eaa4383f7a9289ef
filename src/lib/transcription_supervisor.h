// The session's transcript across connection faults: supervise_transcription runs one speech
// connection after another until the session's audio ends. The first failure of an outage is told
// as "lirra://error" ("Transcription stopped: ..."), the reconnects after it are silent, and the
// first words after it tell that the transcript is back. A refusal (the credential, the
// certificate, a request the service cannot accept) is told and ends it, as a failure that cannot
// pass by waiting.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string_view>

#include "deepgram/transcription.h"

namespace lirra {

// The silence after which a connection counts as failed when the config sets none.
inline constexpr std::chrono::seconds kSilenceLimit{10};

// Whether a new connection may succeed where this failure's did: the network, a reset, a close
// mid-stream, the service busy or failing (HTTP 429, 5xx).
bool can_pass(std::string_view failure);

// The wait before reconnect attempt `attempt` (0 first): 1 s, doubling, at most 30 s.
std::chrono::seconds reconnect_delay(unsigned attempt);

boost::asio::awaitable<void> supervise_transcription(deepgram::TranscriptionInputs in,
                                                     deepgram::ClientConfig config = {});

}  // namespace lirra
