/*
 * Reads Xlib's own request counter through XNextRequest, which itself sends nothing to the server.
 */
#include "tests/platform/input/x11_requests.h"

#include "platform/input/x11_display.h"

#include <X11/Xlib.h>

namespace input_testing {

unsigned long NextRequestOfSharedConnection() {
  Display* d = plat::X11Display();
  return d ? XNextRequest(d) : 0;
}

}  // namespace input_testing
