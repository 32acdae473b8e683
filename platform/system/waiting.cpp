/*
 * Keeps one handler for the whole process; BeforeBlockingWait runs it on the calling thread and
 * returns when it has finished.
 */
#include "platform/system/waiting.h"

#include <utility>

namespace plat {

namespace {

std::function<void()>& Handler() {
  static std::function<void()> h;
  return h;
}

}  // namespace

void BeforeBlockingWait() {
  if (Handler()) Handler()();
}

void SetBlockingWaitHandler(std::function<void()> handler) { Handler() = std::move(handler); }

}  // namespace plat
