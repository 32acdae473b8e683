#pragma once
// The platform layer's connection to the X server: the toolkit's while it runs, else one of
// our own, opened on first use and kept for the process (a test without windows). Null
// without a display. (The live key queries keep a second one of their own.) Declared without Xlib's header, whose
// macros clash with Qt's names.
struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name for its Display

namespace plat {

_XDisplay* X11Display();  // NOLINT(bugprone-reserved-identifier)

}  // namespace plat
