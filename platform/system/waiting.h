#pragma once
// Waits that may block for long announce themselves first, so that what the user should see
// while they last (the log and status lines the window still holds back) is painted before
// they begin.
#include <functional>

namespace plat {

// Runs the handler, when one is installed: before a network connect, send or receive that
// has to wait, and before a sleep.
void BeforeBlockingWait();
// The GUI installs what paints the output that waits; an empty function removes it.
void SetBlockingWaitHandler(std::function<void()> handler);

}  // namespace plat
