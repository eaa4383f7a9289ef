/*
 * Runs one transcription session over a single connection. After the request is built and
 * connected, the connection is split and two coroutines run side by side on the same executor. The
 * sending loop forwards audio chunks and keep-alives until no more chunks come, then sends the
 * close-stream text. The receiving loop parses results, shifts their times, stores final words in
 * the shared live state and emits each result as an event. run_transcription wraps the session so
 * that a failure becomes one error event.
 */
#include "deepgram/transcription.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "deepgram/result_message.h"
#include "deepgram/words.h"
#include "runtime/async_channel.h"

namespace lirra::deepgram {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<Result<void>> sending_loop(SendHalf tx, Receiver<AudioChunk> chunks,
                                           std::chrono::steady_clock::duration period) {
  // The schedule starts now, so the first keep-alive is due at once and later ones fall every
  // period after the start.
  KeepAliveSchedule schedule(std::chrono::steady_clock::now(), period);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_at(schedule.next_due());
    // The first of the two to finish is taken and the other is cancelled; index 1 means the timer
    // fired before a chunk arrived.
    auto ready = co_await (async_recv(chunks) || timer.async_wait(asio::use_awaitable));
    if (ready.index() == 1) {
      // The deadline moves by one period per tick, so a send that took longer than a period leaves
      // the next tick already due, and it is served on the next pass.
      schedule.served();
      if (auto sent = co_await tx.send_text(kKeepAlive); !sent) co_return sent;
      continue;
    }
    auto& chunk = std::get<0>(ready);
    // An empty result means no more chunks will come; the loop ends and the close-stream text is
    // sent.
    if (!chunk) break;
    if (auto sent = co_await tx.send_binary(chunk_payload(*chunk)); !sent) co_return sent;
  }
  co_return co_await tx.send_text(kCloseStream);
}

void store_final(const SharedLiveState& live, const std::vector<Word>& words) {
  auto guard = live->lock();
  // A holder panicked: the state may be half-updated, so nothing more is written to it.
  if (guard.poisoned()) return;
  guard->words.insert(guard->words.end(), words.begin(), words.end());
}

asio::awaitable<Result<void>> receiving_loop(ReceiveHalf rx, SharedLiveState live,
                                             std::shared_ptr<AppHandle> app, double time_offset,
                                             std::function<void()> on_result) {
  for (;;) {
    auto next = co_await rx.next();
    if (!next) co_return std::move(next).take_error();
    // A close ends the loop with success; binary messages and texts that are not results are
    // ignored.
    if (next->kind == Incoming::Kind::Close) co_return ok();
    if (next->kind != Incoming::Kind::Text) continue;
    auto message = read_result_message(next->data);
    if (!message) continue;
    std::vector<Word> words = build_words(message->words);
    for (auto& w : words) {
      // The service counts times from 0 on each connection: an offset of 12.5 turns a word at 0.4
      // s into 12.9 s.
      w.start += time_offset;
      w.end += time_offset;
    }
    if (on_result && !words.empty()) on_result();
    // Only final results that hold words are appended; interim results reach the event but are not
    // stored.
    if (message->is_final && !words.empty()) store_final(live, words);
    // Emitted for every result message, even one with an empty word list.
    app->emit("lirra://transcript", transcript_payload(words, message->is_final));
  }
}

}  // namespace

asio::awaitable<Result<void>> stream_transcription(TranscriptionInputs in, ClientConfig config) {
  auto request =
      build_listen_request(config.host, config.port, in.model, in.language, in.credential);
  if (!request) co_return std::move(request).take_error();
  auto connection = co_await connect(*request, config.trust, config.idle_timeout);
  if (!connection) co_return std::move(connection).take_error();
  auto [tx, rx] = split(std::move(*connection));
  // Both loops run to their own end; the reading side's failure is the one that counts. A panic
  // in one loop cancels the other, and only the first exception goes on: the `&&` operator would
  // throw multiple_exceptions holding the sending side's, and the panic would be reported again
  // as "multiple exceptions".
  const auto ex = co_await asio::this_coro::executor;
  auto [order, sending_failure, sent, receiving_failure, received] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, sending_loop(std::move(tx), std::move(in.chunks), config.keep_alive),
                         asio::deferred),
          asio::co_spawn(ex,
                         receiving_loop(std::move(rx), std::move(in.live), std::move(in.app),
                                        in.time_offset, std::move(in.on_result)),
                         asio::deferred))
          .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
  const std::exception_ptr failures[] = {sending_failure, receiving_failure};
  // order lists the loops by completion, so the exception of whichever loop finished first is
  // rethrown, falling back to the other's.
  if (auto first = failures[order[0]] ? failures[order[0]] : failures[order[1]])
    std::rethrow_exception(first);
  // The sending loop's outcome decides the result only when receiving succeeded.
  if (!received) co_return received;
  co_return sent;
}

asio::awaitable<void> run_transcription(TranscriptionInputs in, ClientConfig config) {
  // The app handle is copied before `in` is moved away, because the error event still needs it.
  auto app = in.app;
  auto outcome = co_await stream_transcription(std::move(in), std::move(config));
  if (!outcome) app->emit("lirra://error", error_payload(outcome.error()));
}

}  // namespace lirra::deepgram
