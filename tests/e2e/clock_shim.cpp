// The wall clock of the program under test, moved by the suite: preloaded (LD_PRELOAD), it answers
// the program's calls for the real-time clock (clock_gettime with CLOCK_REALTIME or
// CLOCK_REALTIME_COARSE, time, gettimeofday) from the file named by LIRRA_TEST_CLOCK_FILE, read
// at every call so that the suite can move the clock while the program runs:
//   "at S"     the clock stands at Unix second S (as if set there at every reading);
//   "shift N"  the clock runs N seconds (negative: back) off the real one;
//   missing, empty or anything else: the real clock.
// Every other clock passes through. Only the program itself (a process named "lirra...") is
// moved: the shim takes itself out of the environment there, so the web processes the program
// starts keep the real clock, as do the driver and the other tools that inherit the preload.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ClockGettime = int (*)(clockid_t, struct timespec*);

bool g_moved = false;

ClockGettime real_clock_gettime() {
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

__attribute__((constructor)) void choose_process() {
  g_moved = std::strncmp(program_invocation_short_name, "lirra", 5) == 0;
  if (g_moved) unsetenv("LD_PRELOAD");
}

// Moves ts, a reading of the real clock, as the file says.
void move(struct timespec* ts) {
  const char* path = std::getenv("LIRRA_TEST_CLOCK_FILE");
  if (!g_moved || !path) return;
  const int saved_errno = errno;
  char text[64] = {};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::read(fd, text, sizeof text - 1);
    ::close(fd);
  }
  errno = saved_errno;
  long long value = 0;
  if (std::sscanf(text, "at %lld", &value) == 1) {
    ts->tv_sec = static_cast<time_t>(value);
    ts->tv_nsec = 0;
  } else if (std::sscanf(text, "shift %lld", &value) == 1) {
    ts->tv_sec += static_cast<time_t>(value);
  }
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
  const int rc = real_clock_gettime()(clock, ts);
  if (rc == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) move(ts);
  return rc;
}

time_t time(time_t* out) noexcept {
  struct timespec ts {};
  real_clock_gettime()(CLOCK_REALTIME, &ts);
  move(&ts);
  if (out) *out = ts.tv_sec;
  return ts.tv_sec;
}

int gettimeofday(struct timeval* __restrict tv, void* __restrict tz) noexcept {
  struct timespec ts {};
  real_clock_gettime()(CLOCK_REALTIME, &ts);
  move(&ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  if (tz) std::memset(tz, 0, sizeof(struct timezone));
  return 0;
}

}  // extern "C"
