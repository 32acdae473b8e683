#pragma once
// The request counter of the platform layer's shared X connection, kept apart from the test:
// Xlib's macros clash with the platform's and Qt's names.

namespace input_testing {

// The sequence number the next request on the shared connection gets; 0 without a display.
unsigned long NextRequestOfSharedConnection();

}  // namespace input_testing
