#pragma once
// Keyboard and mouse state read outside the event queue.
#include <chrono>
#include <functional>

namespace plat {

enum VirtualKey : int {
  VK_Enter = 13,
  VK_Control = 17,
  VK_Escape = 27,
  VK_Space = 32,
  VK_1 = 49,  // '1' to '9' are 49 to 57
};

// Bit 0x8000: the key is down now (read live from the display server, so it works
// during blocking work); bit 0x0001: pressed since the previous query of this key.
int GetAsyncKeyState(int virtualKey);

// GetAsyncKeyState for long loops: each query is a round trip to the display server, so
// Poll asks at most once per interval and answers 0 in between. The first Poll after
// construction or Restart asks at once.
class KeyPoll {
 public:
  KeyPoll(int virtualKey, int intervalMs) : key_(virtualKey), interval_(intervalMs) {}
  int Poll();
  void Restart() { asked_ = false; }

 private:
  int key_;
  std::chrono::milliseconds interval_;
  bool asked_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// Polled input, gathered from the canvas's events while switched on.
void EnablePolledInput();
// Key hits of a virtual key since the last read; reading resets the count.
int KeyHits(int virtualKey);
// Clicks of button 1 (left), 2 (right) or 3 (middle) since the last read; reading resets it.
int MouseHits(int button);
bool MouseDown(int button);
// The pointer over the canvas, in canvas pixels: its last position there.
int MouseX();
int MouseY();
// Whether the pointer is over the canvas now. After it has left (or before it ever came) its
// last position is no position of the canvas's.
bool PointerOnCanvas();
void FlushKeys();
void FlushMouse();

// Scripted input for tests: key state, presses, pointer moves and clicks.
void ScriptKeyDown(int virtualKey, bool down);
void ScriptKeyPress(int virtualKey);  // one press and release since the last query
void ScriptMouseMove(int x, int y);   // onto the canvas
void ScriptMouseLeave();
void ScriptMouseClick(int button);
void ScriptMouseHeld(int button, bool down);
// Leaves scripting: the real keyboard and pointer count again.
void ResetScriptedInput();

}  // namespace plat
