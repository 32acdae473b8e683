// Qt before GL: glew.h must precede the GL headers, and the X headers must follow Qt's.
#include "platform/gui/gl_setup.h"

#include <GL/glew.h>
#include <GL/glxew.h>

#include <algorithm>

namespace plat::gl_setup {

bool InitGlew(QString* error) {
  glewExperimental = GL_TRUE;
  const GLenum r = glewInit();
  // Some GLEW builds report a missing GLX display for contexts made through EGL; the core
  // entry points are loaded all the same.
  if (r == GLEW_OK || (r == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION))) {
    while (glGetError() != GL_NO_ERROR) {
    }
    return true;
  }
  if (error) *error = QString::fromLatin1(reinterpret_cast<const char*>(glewGetErrorString(r)));
  return false;
}

int MaxViewportSide() {
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (glGetError() != GL_NO_ERROR) return 0;
  return int(std::min(dims[0], dims[1]));
}

void SetSwapInterval(int interval) {
  Display* d = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (d && drawable && GLXEW_EXT_swap_control && glXSwapIntervalEXT) {
    glXSwapIntervalEXT(d, drawable, interval);
    return;
  }
  if (GLXEW_MESA_swap_control && glXSwapIntervalMESA) {
    glXSwapIntervalMESA(unsigned(interval));
    return;
  }
  if (interval > 0 && GLXEW_SGI_swap_control && glXSwapIntervalSGI) glXSwapIntervalSGI(interval);
}

}  // namespace plat::gl_setup
