/*
 * Flushes the C streams and ends the process without exit handlers, or throws while catching is
 * on.
 */
#include "platform/system/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace plat {

namespace {
bool catching = false;
}

void SetExitCatching(bool catchExits) { catching = catchExits; }

void EndProcess(int code) {
  if (catching) throw ProcessExit{code};
  // _exit skips the stdio flush, so buffered output would be lost without this.
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace plat
