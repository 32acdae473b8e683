#pragma once
#include <functional>

namespace plat {

// Milliseconds since the system started, as a signed 32-bit value (it wraps).
int MilliSecs();
// The same clock read cheaply, at the kernel tick's resolution (a few ms): for loops that
// look at the time very often. Follows the tests' override like MilliSecs.
int CoarseMilliSecs();
// Blocks the calling thread, once what waits to be painted is painted (BeforeBlockingWait).
void Delay(int ms);

// Tests fix the clock; an empty function restores the real one.
void SetClockOverride(std::function<int()> clock);

}  // namespace plat
