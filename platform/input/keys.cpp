#include "platform/input/keys.h"

#include <array>

#include "platform/input/feed.h"
#include "platform/input/x11_keys.h"

namespace plat {

namespace {

constexpr int kKeys = 256;
constexpr int kButtons = 4;  // 1 to 3 used

struct InputState {
  // Asynchronous key state.
  std::array<bool, kKeys> pressedSince{};
  std::array<bool, kKeys> downAtLastQuery{};
  bool scripted = false;
  std::array<bool, kKeys> scriptedDown{};
  // Polled input.
  bool polled = false;
  std::array<int, kKeys> keyHits{};
  std::array<int, kButtons> mouseHits{};
  std::array<bool, kButtons> mouseDown{};
  int mouseX = 0;
  int mouseY = 0;
  bool onCanvas = false;
};

InputState& State() {
  static InputState s;
  return s;
}

bool ValidKey(int vk) { return vk > 0 && vk < kKeys; }
bool ValidButton(int b) { return b >= 1 && b < kButtons; }

// Scripted clicks count even before polled input is switched on: a test asked for them.
void Button(int button, bool down, bool count) {
  if (!ValidButton(button)) return;
  InputState& s = State();
  if (down && !s.mouseDown[button] && count) ++s.mouseHits[button];
  s.mouseDown[button] = down;
}

}  // namespace

int GetAsyncKeyState(int virtualKey) {
  if (!ValidKey(virtualKey)) return 0;
  InputState& s = State();
  const bool down = s.scripted ? s.scriptedDown[virtualKey] : x11_keys::IsDown(virtualKey);
  // A press between two queries also counts when the toolkit never delivered it (blocking
  // work): the key is down now and was up at the previous query.
  const bool pressed = s.pressedSince[virtualKey] || (down && !s.downAtLastQuery[virtualKey]);
  s.pressedSince[virtualKey] = false;
  s.downAtLastQuery[virtualKey] = down;
  return (down ? 0x8000 : 0) | (pressed ? 0x0001 : 0);
}

int KeyPoll::Poll() {
  const auto now = std::chrono::steady_clock::now();
  if (asked_ && now - last_ < interval_) return 0;
  asked_ = true;
  last_ = now;
  return GetAsyncKeyState(key_);
}

void EnablePolledInput() {
  State().polled = true;
  FlushKeys();
  FlushMouse();
}

int KeyHits(int virtualKey) {
  if (!ValidKey(virtualKey)) return 0;
  const int n = State().keyHits[virtualKey];
  State().keyHits[virtualKey] = 0;
  return n;
}

int MouseHits(int button) {
  if (!ValidButton(button)) return 0;
  const int n = State().mouseHits[button];
  State().mouseHits[button] = 0;
  return n;
}

bool MouseDown(int button) { return ValidButton(button) && State().mouseDown[button]; }
int MouseX() { return State().mouseX; }
int MouseY() { return State().mouseY; }
bool PointerOnCanvas() { return State().onCanvas; }

void FlushKeys() { State().keyHits.fill(0); }

void FlushMouse() {
  State().mouseHits.fill(0);
  State().mouseDown.fill(false);
}

void ScriptKeyDown(int virtualKey, bool down) {
  InputState& s = State();
  if (!s.scripted) {
    s.scripted = true;
    s.scriptedDown.fill(false);
  }
  if (ValidKey(virtualKey)) s.scriptedDown[virtualKey] = down;
}

void ScriptKeyPress(int virtualKey) {
  InputState& s = State();
  if (!s.scripted) {
    s.scripted = true;
    s.scriptedDown.fill(false);
  }
  if (!ValidKey(virtualKey)) return;
  s.pressedSince[virtualKey] = true;
  ++s.keyHits[virtualKey];
}

void ScriptMouseMove(int x, int y) { input_feed::MouseMoved(x, y); }
void ScriptMouseLeave() { input_feed::MouseLeft(); }

void ScriptMouseClick(int button) {
  Button(button, true, true);
  Button(button, false, true);
}

void ScriptMouseHeld(int button, bool down) { Button(button, down, true); }

void ResetScriptedInput() {
  InputState& s = State();
  s.scripted = false;
  s.scriptedDown.fill(false);
  s.pressedSince.fill(false);
  s.downAtLastQuery.fill(false);
  s.keyHits.fill(0);
  s.mouseHits.fill(0);
  s.mouseDown.fill(false);
  s.mouseX = s.mouseY = 0;
  s.onCanvas = false;
}

namespace input_feed {

void KeyPressed(int virtualKey, bool autoRepeat) {
  if (!ValidKey(virtualKey)) return;
  InputState& s = State();
  // A press the previous query already saw held was reported then; its event, taken from
  // the queue afterwards, must not report it a second time.
  if (!s.downAtLastQuery[virtualKey]) s.pressedSince[virtualKey] = true;
  if (s.polled && !autoRepeat) ++s.keyHits[virtualKey];
}

void KeyReleased(int) {}

void MouseMoved(int x, int y) {
  State().mouseX = x;
  State().mouseY = y;
  State().onCanvas = true;
}

void MouseLeft() { State().onCanvas = false; }

void MouseButton(int button, bool down) { Button(button, down, State().polled); }

}  // namespace input_feed

}  // namespace plat
