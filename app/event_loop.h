#pragma once
// The event loop: key polling, waiting for the next event, and its dispatch.

namespace plat {
struct Event;
}

// One pass: Esc and Enter polled while the launcher's window is active, then one event
// waited for and dispatched.
void EventLoopPass();
// Passes for the rest of the program's life.
[[noreturn]] void RunEventLoop();
// Esc and Enter, as the pass polls them.
void PollKeys();
void DispatchEvent(const plat::Event& event);
// Asks whether to exit; on OK the process ends with exit code 0. Returns 0 when declined.
int ExitConfirm();
