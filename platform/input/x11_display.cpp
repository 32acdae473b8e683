#include "platform/input/x11_display.h"

#include <qguiapplication_platform.h>
#include <QGuiApplication>

// After every Qt header: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>

namespace plat {

_XDisplay* X11Display() {
  if (auto* app = qGuiApp) {
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
      if (Display* d = x11->display()) return d;
    }
  }
  static Display* own = XOpenDisplay(nullptr);
  return own;
}

}  // namespace plat
