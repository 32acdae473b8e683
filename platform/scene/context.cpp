// Kept apart from the GL files: Qt's OpenGL headers must not meet GLEW's.
#include <QOpenGLContext>

namespace plat::scene_internal {

bool ContextCurrent() { return QOpenGLContext::currentContext() != nullptr; }

}  // namespace plat::scene_internal
