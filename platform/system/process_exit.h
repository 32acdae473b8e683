#pragma once

namespace plat {

// Thrown instead of ending the process while tests catch exits.
struct ProcessExit {
  int code;
};

// Ends the process at once with the code; nothing is saved or closed first.
[[noreturn]] void EndProcess(int code);
void SetExitCatching(bool catchExits);

}  // namespace plat
