#include "lib/transcription_supervisor.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <string>

#include "deepgram/failure_text.h"
#include "deepgram/words.h"
#include "lib/session_notices.h"
#include "runtime/async_channel.h"

namespace lirra {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

constexpr double kChunkSeconds = static_cast<double>(kChunkSamples) / 16000.0;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The session's chunks on to one connection's channel, counting them; closes it when the session's
// audio ends, then waits to be cancelled, so that the connection can finish its close.
asio::awaitable<void> pump(Receiver<AudioChunk>& session, Sender<AudioChunk> connection,
                           std::uint64_t& taken) {
  while (auto chunk = co_await async_recv(session)) {
    ++taken;
    connection.send(std::move(*chunk));
  }
  connection.reset();
  asio::steady_timer forever(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
  co_await forever.async_wait(asio::use_awaitable);
}

// Waits `delay`, dropping (and counting) the chunks that arrive meanwhile. Answers false at once
// when the session's audio ends.
asio::awaitable<bool> wait_dropping(Receiver<AudioChunk>& session, std::uint64_t& taken,
                                    std::chrono::steady_clock::duration delay) {
  asio::steady_timer timer(co_await asio::this_coro::executor, delay);
  for (;;) {
    auto next = co_await (async_recv(session) || timer.async_wait(asio::use_awaitable));
    if (next.index() == 1) co_return true;
    if (!std::get<0>(next)) co_return false;
    ++taken;
  }
}

}  // namespace

bool can_pass(std::string_view failure) {
  if (starts_with(failure, "IO error: ") || starts_with(failure, "WebSocket protocol error: ") ||
      failure == deepgram::kAlreadyClosed)
    return true;
  constexpr std::string_view kHttp = "HTTP error: ";
  if (!starts_with(failure, kHttp)) return false;
  const auto code = failure.substr(kHttp.size(), 3);
  return code == "429" || (code.size() == 3 && code[0] == '5');
}

std::chrono::seconds reconnect_delay(unsigned attempt) {
  constexpr unsigned kCap = 30;
  return std::chrono::seconds(attempt >= 5 ? kCap : std::min(kCap, 1u << attempt));
}

asio::awaitable<void> supervise_transcription(deepgram::TranscriptionInputs in,
                                              deepgram::ClientConfig config) {
  if (!config.idle_timeout) config.idle_timeout = kSilenceLimit;
  std::uint64_t taken = 0;  // chunks of the session so far: its clock, in chunks
  unsigned attempt = 0;     // reconnects since words last came
  bool outage = false;      // a failure was told and no words came since
  for (;;) {
    bool heard = false;
    auto [tx, rx] = make_channel<AudioChunk>();
    deepgram::TranscriptionInputs connection{in.credential, in.model, in.language,
                                             std::move(rx), in.live,  in.app};
    connection.time_offset = static_cast<double>(taken) * kChunkSeconds;
    connection.on_result = [&] {
      if (heard) return;
      heard = true;
      if (std::exchange(outage, false)) tell_user(*in.app, transcript_back_notice());
    };
    // The connection's end, a panic's way included, cancels the pump, which never ends on its
    // own. (`||` would wait for the pump when the connection throws: it waits for a success.)
    const auto ex = co_await asio::this_coro::executor;
    auto [order, connection_failure, outcome, pump_failure] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, deepgram::stream_transcription(std::move(connection), config),
                           asio::deferred),
            asio::co_spawn(ex, pump(in.chunks, std::move(tx), taken), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (connection_failure) std::rethrow_exception(connection_failure);
    if (order[0] == 1 && pump_failure) std::rethrow_exception(pump_failure);
    if (outcome) co_return;  // the audio ended and the service closed
    if (heard) attempt = 0;
    const bool passes = can_pass(outcome.error());
    if (!passes || !outage) in.app->emit(kErrorEvent, deepgram::error_payload(outcome.error()));
    if (!passes) co_return;
    outage = true;
    if (!co_await wait_dropping(in.chunks, taken, reconnect_delay(attempt++))) co_return;
  }
}

}  // namespace lirra
