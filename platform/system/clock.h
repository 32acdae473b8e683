#pragma once
#include <functional>

namespace plat {

// Milliseconds since the system started, as a signed 32-bit value (it wraps).
int MilliSecs();
// Blocks the calling thread.
void Delay(int ms);

// Tests fix the clock; an empty function restores the real one.
void SetClockOverride(std::function<int()> clock);

}  // namespace plat
