#include "lib/program_end.h"

#include <system_error>
#include <thread>

#include "runtime/panic.h"

namespace lirra {
namespace {

// The last checkpoint waits this long for a write under way (which is then writing it).
constexpr std::chrono::seconds kLastWriteWait{1};

// Its answer has no page to go to: the program is ending.
boost::asio::awaitable<void> stop_for_the_end(AppState& state, const SessionEngine& engine) {
  (void)co_await stop_session(state, engine);
}

}  // namespace

void end_after_saving(AppState& state, const SessionEngine& engine, std::function<void()> proceed,
                      std::chrono::steady_clock::duration bound) {
  state.ending.store(true);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  engine.runtime->spawn(stop_for_the_end(state, engine));
  auto wait = [&state, deadline, proceed] {
    set_thread_name("ending");
    run_guarded([&] {
      for (const auto& checkpoint : state.sessions_in_use.wait_until_none(deadline))
        checkpoint->write_last(kLastWriteWait);
    });
    proceed();
  };
  try {
    std::thread(wait).detach();
  } catch (const std::system_error&) {
    wait();  // no thread to be had: the wait blocks the loop rather than losing the session
  }
}

}  // namespace lirra
