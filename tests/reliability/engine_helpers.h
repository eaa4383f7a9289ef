// Small helpers of the reliability suites: a file's bytes, and a stop_session run to its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/session_engine.h"

namespace lirra::testing {

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tasks answer default-constructible values, so the Result travels inside an optional.
// (Coroutine lambdas must not capture: the closure is gone when the body resumes.)
inline Result<std::string> stop_and_wait(AsyncRuntime& runtime, AppState& state,
                                         const SessionEngine& engine) {
  auto task = runtime.spawn(
      [](AppState& st,
         const SessionEngine& en) -> boost::asio::awaitable<std::optional<Result<std::string>>> {
        co_return co_await stop_session(st, en);
      }(state, engine));
  EXPECT_TRUE(task.wait_for(std::chrono::seconds(60)));
  auto answer = task.take();
  if (!answer || !*answer) return err("the stop task panicked");
  return std::move(**answer);
}

}  // namespace lirra::testing
