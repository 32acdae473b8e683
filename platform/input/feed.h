#pragma once
// What the GUI layer hands to the input layer: key and pointer events as they arrive from
// the toolkit. Used by platform/gui only.

namespace plat::input_feed {

// Virtual key of a Qt key code (Qt::Key), 0 when the key has none.
int VirtualKeyFromQt(int qtKey);

void KeyPressed(int virtualKey, bool autoRepeat);
void KeyReleased(int virtualKey);
// Pointer position in canvas pixels.
void MouseMoved(int x, int y);
// The pointer has left the canvas.
void MouseLeft();
// button 1 left, 2 right, 3 middle.
void MouseButton(int button, bool down);

}  // namespace plat::input_feed
