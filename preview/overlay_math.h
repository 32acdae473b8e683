#pragma once
// The arithmetic of the preview view, kept apart from the scene kit so that every number can
// be checked without a canvas. Units: "virtual" is the 1536 x 1024 overlay screen, "canvas"
// is canvas pixels (origin top left, y down); angles are degrees.
#include <QString>
#include <cstdint>
#include <vector>

namespace overlay_math {

constexpr int kVirtualWidth = 1536;
constexpr int kVirtualHeight = 1024;

// Virtual units per canvas pixel, held in single precision.
float ScaleX(int canvasWidth);
float ScaleY(int canvasHeight);

// The virtual screen's extent as the sprite placement sees it: trunc(canvas size x scale),
// 1536 or 1535 (1024 or 1023) depending on how the factor rounded.
int ExtentW(int canvasWidth, float scaleX);
int ExtentH(int canvasHeight, float scaleY);

struct SpritePlacement {
  float x, y, z;         // relative to the overlay node (which sits on the camera)
  float scaleX, scaleY;  // sprite half-size
};
// Where a sprite goes so that it covers the virtual box (x, y, w, h), enlarged by s about its
// centre. W and H from ExtentW/ExtentH.
SpritePlacement PlaceSpriteMath(int W, int H, int x, int y, int w, int h, float dx, float dy, float dz, float s);

// The overlay fonts' pixel sizes for a horizontal scale factor.
int TitleFontSize(float scaleX);
int TextFontSize(float scaleX);

// The orbit camera around a map of the given extents (scene x, scene z) and heights.
struct OrbitPose {
  float radius;
  float height;
  float x, y, z;    // camera position in world space
  bool degenerate;  // no horizontal extent: a circle of a fixed least radius instead
};
OrbitPose OrbitCameraPose(int sizeX, int sizeY, int z1, int z2, float angleX, float angleZ, float heightFactor);
// Near and far range for a camera at distance d from the map's centre.
float OrbitNear(float distance);
float OrbitFar(float distance);

// A map's pin position (virtual units, from its arena text, any int) bounded so that the sums
// and canvas pixels made from it stay far inside int: beyond the bound the pin is off the
// campaign map either way.
constexpr int kPinLimit = 1 << 20;
int PinCoordinate(int arenaValue);

// Pulse of the launch target (0.25 to 1.25) and of a hovered category icon (1 to 1.5).
float TargetPulse(float pulseAngle);
double IconPulse(float wobbleAngle, int category);

// An angle in degrees advanced by step and kept within one turn, (-360, 360), with the sign of
// the unbounded sum: the same sines and cosines frame for frame, without a single-precision sum
// that grows until the step rounds away (after about 78 hours of 0.25-degree frames).
float TurnAngle(float angle, float step);

// One timer tick of the reset spin: x 0.9 in single precision, 0 once below 1.
float SpinAfterTick(float angle);

// Hit tests, all strict, pointer in whole canvas pixels.
bool InsideTargetArea(float px, float py, float scaleX, float scaleY, int mx, int my);
bool InsideCommandMapArea(int cx, int cy, int half, float scaleX, float scaleY, int kitHeight, int mx, int my);
bool InsidePreviewArea(int cx, int cy, float scaleX, float scaleY, int kitHeight, int mx, int my);
bool InsideIconArea(float px, float py, int half, float scaleX, float scaleY, int mx, int my);

// Left edge of a text of width textWidth centred on a virtual x (half width by integer division).
float CentredLeft(int virtualX, float scaleX, int textWidth);
// Left edge of the five-times enlarged time limit, in canvas pixels.
float TimeLimitLeft(int textWidth);

// The categories column of a catalogue row: the numbers 1 to 20 whose flag is set, ascending,
// separated by single commas; empty when none is set. flags[c] for c = 1 to 20 (shorter arrays
// count as unset).
QString CategoriesText(const std::vector<int>& flags);

}  // namespace overlay_math
