// BRAKMOOR_TEST_XFT_DPI=n: before any test the X server's resources say "Xft.dpi: n", as on a
// desktop scaled by n / 96, and after the last test they are as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class XftDpi : public ::testing::Environment {
 public:
  explicit XftDpi(std::string dpi) : dpi_(std::move(dpi)) {}
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    const ::Window root = DefaultRootWindow(display_);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      had_ = type == XA_STRING;
      old_.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
    const std::string resources = "Xft.dpi:\t" + dpi_ + "\n";
    XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(display_, False);
  }
  void TearDown() override {
    if (!display_) return;
    const ::Window root = DefaultRootWindow(display_);
    if (had_)
      XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(old_.data()), int(old_.size()));
    else
      XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  std::string dpi_;
  Display* display_ = nullptr;
  bool had_ = false;
  std::string old_;
};

// Registered before main runs, so before any test starts the toolkit.
const bool registered = [] {
  const char* dpi = std::getenv("BRAKMOOR_TEST_XFT_DPI");
  if (dpi && *dpi) ::testing::AddGlobalTestEnvironment(new XftDpi(dpi));
  return true;
}();

}  // namespace

// The X server's own size of the screen, in device pixels.
int ScreenPixelsWide() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const int w = DisplayWidth(d, DefaultScreen(d));
  XCloseDisplay(d);
  return w;
}

int ScreenPixelsHigh() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const int h = DisplayHeight(d, DefaultScreen(d));
  XCloseDisplay(d);
  return h;
}
