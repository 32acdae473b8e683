// Desktop size, work area and the display's modes.
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/gui/window.h"
#include "platform/input/x11_display.h"

// After every Qt header: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace plat {

namespace {

// Reports the desktop's size, its work area and the display's modes. Sizes come from Qt's primary
// screen while a GUI application exists, else from the X display, and are 0 when there is neither.
// Modes come from RandR, by output where the server knows outputs and by screen size otherwise. A
// list set through this pointer replaces them entirely.
const QVector<DisplayMode>* modesOverride = nullptr;

// Screens exist only with a GUI application; null sends the callers to their fallback.
QScreen* Primary() { return qGuiApp ? QGuiApplication::primaryScreen() : nullptr; }

int ReportedDepth(Display* d) {
  const int depth = DefaultDepth(d, DefaultScreen(d));
  return depth == 24 ? 32 : depth;  // 24-bit true colour is 32 bits per pixel
}

// Modes of the primary output (else the first connected one), in the order RandR lists them.
QVector<DisplayMode> RandRModes(Display* d) {
  QVector<DisplayMode> out;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor)) return out;
  // Qualified because plat has a Window class of its own.
  const ::Window root = DefaultRootWindow(d);
  // RandR modes carry no depth, so each gets the screen's.
  const int depth = ReportedDepth(d);
  // Outputs with their own mode lists came with RandR 1.2.
  if (major > 1 || (major == 1 && minor >= 2)) {
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    if (res) {
      RROutput chosen = XRRGetOutputPrimary(d, root);
      XRROutputInfo* info = chosen ? XRRGetOutputInfo(d, res, chosen) : nullptr;
      if (info && (info->connection != RR_Connected || info->nmode == 0)) {
        XRRFreeOutputInfo(info);
        // Null lets the loop below look for a connected output that has modes.
        info = nullptr;
      }
      for (int i = 0; !info && i < res->noutput; ++i) {
        XRROutputInfo* candidate = XRRGetOutputInfo(d, res, res->outputs[i]);
        if (candidate && candidate->connection == RR_Connected && candidate->nmode > 0)
          info = candidate;
        else if (candidate)
          XRRFreeOutputInfo(candidate);
      }
      if (info) {
        for (int m = 0; m < info->nmode; ++m) {
          for (int k = 0; k < res->nmode; ++k) {
            const XRRModeInfo& mode = res->modes[k];
            // The output lists only mode ids; sizes and timings are in the shared resources.
            if (mode.id != info->modes[m]) continue;
            // The totals include blanking: 148500000 / (2200 * 1125) gives 60 Hz. A zero total
            // gives 0 instead of a division by zero.
            const double dots = double(mode.hTotal) * double(mode.vTotal);
            const int hz = dots > 0 ? int(std::lround(double(mode.dotClock) / dots)) : 0;
            // Modes that differ only by a fraction of a hertz, such as 59.94 and 60, both appear
            // as 60.
            out.push_back(DisplayMode{int(mode.width), int(mode.height), depth, hz});
          }
        }
        XRRFreeOutputInfo(info);
      }
      XRRFreeScreenResources(res);
    }
    // No usable output, or no match, falls through to the older query.
    if (!out.isEmpty()) return out;
  }
  // RandR 1.0: the screen's sizes with their rates.
  int nsizes = 0;
  // Xrandr keeps ownership of these sizes and of the rates below; they must not be freed.
  XRRScreenSize* sizes = XRRSizes(d, DefaultScreen(d), &nsizes);
  for (int i = 0; sizes && i < nsizes; ++i) {
    int nrates = 0;
    short* rates = XRRRates(d, DefaultScreen(d), i, &nrates);
    // A size without rates is still listed, with 0 Hz.
    if (nrates == 0) out.push_back(DisplayMode{sizes[i].width, sizes[i].height, depth, 0});
    for (int r = 0; r < nrates; ++r) out.push_back(DisplayMode{sizes[i].width, sizes[i].height, depth, rates[r]});
  }
  return out;
}

// In device pixels, as the display modes are: a scaling toolkit reports its screens in
// logical pixels.
int DevicePixels(int logical, const QScreen* s) { return qRound(double(logical) * s->devicePixelRatio()); }

}  // namespace

// A logical width of 1280 at a pixel ratio of 1.5 gives 1920.
int DesktopWidth() {
  if (QScreen* s = Primary()) return DevicePixels(s->geometry().width(), s);
  Display* d = X11Display();
  return d ? DisplayWidth(d, DefaultScreen(d)) : 0;
}

int DesktopHeight() {
  if (QScreen* s = Primary()) return DevicePixels(s->geometry().height(), s);
  Display* d = X11Display();
  return d ? DisplayHeight(d, DefaultScreen(d)) : 0;
}

// The width left beside panels and docks; without a Qt screen, the full desktop width.
int WorkAreaWidth() {
  if (QScreen* s = Primary()) return s->availableGeometry().width();
  return DesktopWidth();
}

int WorkAreaHeight() {
  if (QScreen* s = Primary()) return s->availableGeometry().height();
  return DesktopHeight();
}

// Returns a copy of the override if one is set, even an empty one; without an X display the list
// is empty.
QVector<DisplayMode> DisplayModes() {
  if (modesOverride) return *modesOverride;
  Display* d = X11Display();
  if (!d) return {};
  return RandRModes(d);
}

// Only the pointer is kept: the list must outlive its use here, until null brings back the real
// modes.
void SetDisplayModesOverride(const QVector<DisplayMode>* modes) { modesOverride = modes; }

}  // namespace plat
