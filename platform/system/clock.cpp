/*
 * Reads the system's clocks as milliseconds and puts the thread to sleep. Both readers ask the
 * shared override first; Delay ignores it and really sleeps.
 */
#include "platform/system/clock.h"

#include "platform/system/waiting.h"

#include <time.h>

namespace plat {

namespace {
std::function<int()>& Override() {
  static std::function<int()> f;
  return f;
}
}  // namespace

namespace {
int ReadClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  // Only the low 32 bits are kept: after 2147483647 (about 24.8 days) the result goes on at
  // -2147483648.
  const unsigned long long ms = (unsigned long long)ts.tv_sec * 1000ull + (unsigned long long)ts.tv_nsec / 1000000ull;
  return int(static_cast<unsigned int>(ms));
}
}  // namespace

int MilliSecs() {
  if (Override()) return Override()();
  return ReadClock(CLOCK_MONOTONIC);
}

int CoarseMilliSecs() {
  if (Override()) return Override()();
  return ReadClock(CLOCK_MONOTONIC_COARSE);
}

void Delay(int ms) {
  if (ms <= 0) return;
  BeforeBlockingWait();
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the rest in ts, so the next round sleeps only that.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void SetClockOverride(std::function<int()> clock) { Override() = std::move(clock); }

}  // namespace plat
