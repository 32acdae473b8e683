// Kept apart from Qt's event headers: Xlib's macros (KeyPress, None, ...) clash with them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <vector>

#include "platform/input/x11_display.h"
#include "platform/input/x11_keys.h"

namespace plat::x11_keys {

namespace {

// An entry can list several keysyms, and any one of them held is enough, so 17 covers both Control
// keys. The ranges are offsets into runs of consecutive keysyms: 67 gives XK_a + 2, which is XK_c.
// A code without an entry gives an empty list, which IsDown answers with false before it asks for
// a display.
std::vector<KeySym> KeySymsOf(int vk) {
  if (vk >= 48 && vk <= 57) return {KeySym(XK_0 + (vk - 48))};
  if (vk >= 65 && vk <= 90) return {KeySym(XK_a + (vk - 65))};
  if (vk >= 112 && vk <= 123) return {KeySym(XK_F1 + (vk - 112))};
  switch (vk) {
    case 8:
      return {XK_BackSpace};
    case 9:
      return {XK_Tab};
    case 13:
      return {XK_Return, XK_KP_Enter};
    case 16:
      return {XK_Shift_L, XK_Shift_R};
    case 17:
      return {XK_Control_L, XK_Control_R};
    case 18:
      return {XK_Alt_L, XK_Alt_R};
    case 19:
      return {XK_Pause};
    case 27:
      return {XK_Escape};
    case 32:
      return {XK_space};
    case 33:
      return {XK_Page_Up};
    case 34:
      return {XK_Page_Down};
    case 35:
      return {XK_End};
    case 36:
      return {XK_Home};
    case 37:
      return {XK_Left};
    case 38:
      return {XK_Up};
    case 39:
      return {XK_Right};
    case 40:
      return {XK_Down};
    case 45:
      return {XK_Insert};
    case 46:
      return {XK_Delete};
    default:
      return {};
  }
}

// The key queries go over a connection of their own. On the toolkit's, each reply also wakes
// the toolkit's event reader thread, which hands it over to the asking thread: at one query a
// tick that was most of what a minimised window cost. The server's key state is the same on
// every connection.
Display* OwnKeyDisplay() {
  static Display* const own = [] {
    Display* shared = X11Display();
    return shared ? XOpenDisplay(DisplayString(shared)) : nullptr;
  }();
  return own;
}

// Nothing is selected on our own connection, but the server sends every client the keyboard
// mapping's changes; they are taken from the queue here so that they neither pile up nor go
// unheeded. Only what the last reply already brought is looked at: no extra round trip.
void TakeMappingChanges(Display* d) {
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
  }
}

}  // namespace

bool IsDown(int virtualKey) {
  const std::vector<KeySym> syms = KeySymsOf(virtualKey);
  if (syms.empty()) return false;
  Display* const own = OwnKeyDisplay();
  Display* d = own ? own : X11Display();
  if (!d) return false;
  char keys[32] = {};
  XQueryKeymap(d, keys);
  if (d == own) TakeMappingChanges(d);
  for (KeySym s : syms) {
    const KeyCode code = XKeysymToKeycode(d, s);
    if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) return true;
  }
  return false;
}

}  // namespace plat::x11_keys
