#pragma once
// GLEW and the swap interval, kept in a file of their own: glew.h must come before every
// other GL header, and Qt's GL headers must not follow it.
#include <QString>

namespace plat::gl_setup {

// Loads the GL entry points for the context that is current. False with a reason on failure.
bool InitGlew(QString* error);
// The smaller of the two largest viewport sides of the context that is current (0 when none is).
int MaxViewportSide();
// 1: wait for the vertical blank when presenting; 0: do not. Ignored where unsupported.
void SetSwapInterval(int interval);

}  // namespace plat::gl_setup
