#pragma once
// The preview view on a real canvas: a test window with a 1199 x 799 OpenGL canvas (the
// content size of a 1920-pixel desktop), a map list box and a log area, the embedded media
// registered, Setup3D and LoadResources run once per process. Each test starts from a clean
// frame state in its own temporary game folder. Needs a display (Xvfb).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <memory>
#include <ostream>

#include "platform/gui/window.h"
#include "preview/preview_state.h"
#include "tests/support/temp_folder.h"

// Texts in assertion messages and value printouts.
inline std::ostream& operator<<(std::ostream& os, const QString& text) { return os << text.toStdString(); }
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace preview_testing {

constexpr int kCanvasWidth = 1199;
constexpr int kCanvasHeight = 799;

// Canvas pixels of a virtual overlay position (truncated, as the hit tests see the pointer).
int CanvasX(double virtualX);
int CanvasY(double virtualY);

// Builds a preview under WorldPivot: a ground slab and `blocks` boxes on it, as solid, coloured
// and marker meshes, with a CurrentBSP of the given extents and heights. Triangles per box 12.
void BuildPreview(int sizeX, int sizeY, int z1, int z2, int blocks = 9);
// A flat grid of about `triangles` triangles over the given extents, for the benchmark.
void BuildGridPreview(int sizeX, int sizeY, int triangles);
// Frees the preview meshes and drops CurrentBSP, as map selection does.
void DropPreview();

// The back buffer as drawn so far, row 0 at the top.
QImage ReadBackBuffer();
// Mean colour of a canvas rectangle as 0xRRGGBB, and whether it is near an expected colour.
unsigned MeanColour(const QImage& image, int x, int y, int w, int h);
bool Near(unsigned rgb, unsigned expected, int tolerance);
// Mean colour of a rectangle of a source image, for comparing what the canvas shows with it.
unsigned ImageMean(const ImagePtr& image, int x, int y, int w, int h);
// The canvas rectangle of a virtual box.
struct CanvasBox {
  int x, y, w, h;
};
CanvasBox Box(int vx, int vy, int vw, int vh);
// Saves under $PREVIEW_SHOTS (when set) as <name>.png, for looking at.
void SaveShot(const QImage& image, const QString& name);

// The sounds started since the last call, by kind (a channel variable that changed).
struct StartedSounds {
  int filter = 0, pickup = 0, change = 0;
};

class PreviewTest : public testing::Test {
 public:
  static void SetUpTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Renders n frames as the event loop's paint handling does (without presenting).
  void Frames(int n = 1);
  // Moves the pointer onto a virtual position.
  void PointAt(double virtualX, double virtualY);
  // Which sounds were started since the last call (or since SetUp).
  StartedSounds Sounds();
  // Dialogs shown since SetUp (answered OK).
  int DialogCount() const;
  QString LogText() const;

  std::unique_ptr<testing_support::TempFolder> folder_;

 private:
  ChannelPtr lastFilter_, lastPickup_, lastChange_;
};

// The window's controls, shared by the tests of a process.
plat::ListBox* TestListBox();
plat::Window* TestWindow();

}  // namespace preview_testing
