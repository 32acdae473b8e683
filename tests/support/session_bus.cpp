/*
 * Sets a fallback bus address; setenv's final 0 keeps an existing one.
 */
#include "tests/support/session_bus.h"

#include <cstdlib>

namespace testing_support {

void AvoidSessionBusFork() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brakmoor-test-bus", 0); }

}  // namespace testing_support
