#pragma once
// The preview view on a real canvas, without the test framework (tests and benchmarks share
// it): a window with a canvas of the launcher's content size for a 1920-pixel desktop, a map
// list box and a log area, the embedded media registered, Setup3D and LoadResources run.
// Needs a display (Xvfb).
#include <QImage>
#include <QString>

#include "platform/gui/window.h"
#include "preview/preview_state.h"

namespace preview_testing {

constexpr int kCanvasWidth = 1199;
constexpr int kCanvasHeight = 799;

// Opens the window and sets the view up once per process; false without a display or GL.
bool OpenPreviewCanvas();
// The preview, fonts and textures that the set-up and the media loading made, freed while Qt
// still runs; ClosePreviewCanvas does this before it closes the window.
void ReleaseLoadedMedia();
// Releases the GL-backed objects and the window while Qt still runs.
void ClosePreviewCanvas();
plat::ListBox* TestListBox();
plat::TextArea* TestLogArea();

// Canvas pixels of a virtual overlay position (truncated, as the hit tests see the pointer).
int CanvasX(double virtualX);
int CanvasY(double virtualY);

// Builds a preview under WorldPivot: a ground slab and `blocks` boxes on it, as solid, coloured
// and marker meshes, with a CurrentBSP of the given extents and heights. Triangles per box 12.
void BuildPreview(int sizeX, int sizeY, int z1, int z2, int blocks = 9);
// A rolling grid of about `triangles` triangles over the given extents, for the benchmark.
void BuildGridPreview(int sizeX, int sizeY, int triangles);
// Frees the preview meshes and drops CurrentBSP, as map selection does.
void DropPreview();

// The back buffer as drawn so far, row 0 at the top.
QImage ReadBackBuffer();
// Waits until the GL commands given so far have been carried out.
void FinishGl();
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

}  // namespace preview_testing
