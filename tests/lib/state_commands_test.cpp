/*
 * Checks the state commands against a missing session and against mutexes left poisoned by a panic
 * inside a held lock. set_paused fails with a text, get_settings_json falls back to default
 * settings, and set_hit_rects leaves a poisoned list as it was.
 */
#include <gtest/gtest.h>

#include "lib/state_commands.h"
#include "runtime/panic.h"

namespace lirra {
namespace {

// Silences the panic hook, then panics inside run_guarded while holding m's guard so the mutex is
// left poisoned, then restores the previous hook.
template <class T>
void poison(Mutex<T>& m) {
  auto hook = set_panic_hook([](const PanicInfo&) {});
  run_guarded([&] {
    auto g = m.lock();
    panic("holder failed");
  });
  set_panic_hook(hook);
}

TEST(StateCommands, SetPausedNeedsARunningSession) {
  AppState state;
  EXPECT_EQ(set_paused(state, true).error(), "Not listening.");
  RunningSession s;
  s.paused_flag = make_flag();
  auto flag = s.paused_flag;
  *state.session.lock() = std::move(s);
  ASSERT_TRUE(set_paused(state, true).ok());
  EXPECT_TRUE(flag->load());
  // Pausing an already paused session still succeeds.
  ASSERT_TRUE(set_paused(state, true).ok());
  ASSERT_TRUE(set_paused(state, false).ok());
  EXPECT_FALSE(flag->load());
  poison(state.session);
  EXPECT_EQ(set_paused(state, true).error(), "poisoned lock: another task failed inside");
}

TEST(StateCommands, SettingsAndHitRectsUnderPoison) {
  AppState state;
  state.settings.lock()->language = "fr";
  EXPECT_NE(get_settings_json(state).find(R"("language":"fr")"), std::string::npos);
  poison(state.settings);
  EXPECT_EQ(get_settings_json(state), settings_json_compact(Settings{}));

  set_hit_rects(state, {{1, 2, 3, 4}});
  EXPECT_EQ(state.hit_rects->lock()->size(), 1u);
  set_hit_rects(state, {});
  EXPECT_TRUE(state.hit_rects->lock()->empty()) << "replaced, not merged";
  set_hit_rects(state, {{1, 2, 3, 4}});
  poison(*state.hit_rects);
  set_hit_rects(state, {});
  EXPECT_EQ(state.hit_rects->lock()->size(), 1u) << "a poisoned list keeps its rectangles";
}

}  // namespace
}  // namespace lirra
