/*
 * Tests three runtime primitives: Result holding either a value or an error message, Mutex whose
 * later locks report poisoning after a panic or exception while a guard was held, and the panic
 * hook, which receives the message, location and thread name. run_guarded returns false when its
 * body panics or throws, and the hook is swapped and restored around each test that triggers one.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "runtime/mutex.h"
#include "runtime/panic.h"
#include "runtime/result.h"

namespace lirra {
namespace {

TEST(Result, HoldsValueOrMessage) {
  Result<int> good = 7;
  // err builds the failure side; it converts into any Result, including Result<void> below.
  Result<int> bad = err("Session not found.");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Session not found.");
  Result<std::string> text = std::string("x");  // a text value is not taken for an error
  EXPECT_TRUE(text.ok());
  Result<void> none = err("unknown path");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "unknown path");
  EXPECT_TRUE(ok().ok());
}

TEST(Mutex, PanicWhileHeldPoisonsLaterLocks) {
  Mutex<int> m(1);
  EXPECT_FALSE(m.lock().poisoned());
  // An empty hook swallows the report of the expected panic; the previous one is restored after
  // the thread ends.
  auto old = set_panic_hook([](const PanicInfo&) {});
  std::thread t([&] {
    run_guarded([&] {
      auto g = m.lock();
      *g = 2;
      panic("boom");
    });
  });
  t.join();
  set_panic_hook(old);
  auto g = m.lock();
  EXPECT_TRUE(g.poisoned());
  // The value written before the panic survives, and the poisoned flag stays set on this later
  // lock from another thread.
  EXPECT_EQ(*g, 2);  // the half-done update is visible, and the caller decides
}

TEST(Mutex, ExceptionCaughtOutsideGuardScopeStillPoisons) {
  Mutex<int> m;
  try {
    // The guard is destroyed during unwinding, before the catch runs, and that alone marks the
    // mutex poisoned.
    auto g = m.lock();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.lock().poisoned());
}

TEST(Mutex, GuardInsideCatchBlockDoesNotPoison) {
  Mutex<int> m;
  try {
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
    auto g = m.lock();  // locking while an exception is handled (not unwinding) is normal use
  }
  EXPECT_FALSE(m.lock().poisoned());
}

TEST(Panic, HookSeesMessageLocationAndThreadName) {
  PanicInfo seen;
  int calls = 0;
  auto old = set_panic_hook([&](const PanicInfo& i) {
    seen = i;
    ++calls;
  });
  std::thread t([] {
    set_thread_name("audio");
    // The name set here is what the hook reports for this panic; thread u below sets none.
    EXPECT_FALSE(run_guarded([] { panic("frame index out of range"); }));
  });
  t.join();
  std::thread u([] { EXPECT_FALSE(run_guarded([] { throw std::runtime_error("other"); })); });
  u.join();
  set_panic_hook(old);
  EXPECT_EQ(calls, 2);
  // seen holds the last call, from thread u, so it shows that a plain exception also reaches the
  // hook, with "<unnamed>" for a thread without a name.
  EXPECT_EQ(seen.message, "other");
  EXPECT_EQ(seen.thread, "<unnamed>");
  PanicInfo info{"boom", "src/lib/x.cpp", 12, 5, "main"};
  EXPECT_EQ(panic_message(info), "thread 'main' panicked at src/lib/x.cpp:12:5:\nboom");
}

}  // namespace
}  // namespace lirra
