#pragma once
// For tests that draw with OpenGL: a window with a canvas of width x height canvas pixels at
// its top left. The canvas's context is current and GLEW is initialised on it; the window
// owns the canvas. Starts the GUI driver when needed.
#include <memory>

#include "platform/gui/window.h"

namespace plat {

std::unique_ptr<Window> MakeTestWindowWithCanvas(int width, int height, Canvas** canvas);

}  // namespace plat
