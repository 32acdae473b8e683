// Linked into every test program whose tests need a display: where none can be opened the
// program ends before its tests with the code that CTest counts as skipped, saying why,
// instead of failing inside the toolkit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xlib.h>

namespace {

// The code tests/CMakeLists.txt gives the display tests as their SKIP_RETURN_CODE.
constexpr int kSkipped = 77;

class DisplayCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    if (Display* d = XOpenDisplay(nullptr)) {
      XCloseDisplay(d);
      return;
    }
    const char* name = std::getenv("DISPLAY");
    const std::string why = name && *name ? "the X display " + std::string(name) + " cannot be opened"
                                          : std::string("there is no X display (DISPLAY is not set)");
    std::fprintf(
        stderr,
        "Skipped: %s. These tests draw on real windows: run them under xvfb-run (scripts/run-tests "
        "starts one), for example: xvfb-run -a -s \"-screen 0 1920x1080x24\" ctest --test-dir build -L display\n",
        why.c_str());
    std::exit(kSkipped);
  }
};

[[maybe_unused]] ::testing::Environment* const kDisplayCheck = ::testing::AddGlobalTestEnvironment(new DisplayCheck);

}  // namespace
