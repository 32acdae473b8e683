/*
 * Computes the numbers behind the overlay and the orbit camera: scale factors, sprite placement,
 * camera poses, animation values, hit tests and the categories text. The functions keep no state;
 * results depend on the arguments alone. ScaleX and ScaleY come first in the chain, as their
 * factors feed the extents, font sizes and hit tests. Dividing a virtual length by a factor gives
 * canvas pixels.
 */
#include "preview/overlay_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/state.h"

namespace overlay_math {
namespace {

constexpr long double kDegToRad = std::numbers::pi_v<long double> / 180.0L;
long double SinDeg(long double a) { return std::sin(a * kDegToRad); }
long double CosDeg(long double a) { return std::cos(a * kDegToRad); }

// A map without horizontal extent still orbits, on a circle at least this far out, so that
// its markers show and the depth range stays usable.
constexpr float kFallbackRadius = 512.0f;

}  // namespace

// A canvas of 1920 pixels gives 0.8; one without width gives 0 instead of a division by zero.
float ScaleX(int canvasWidth) { return canvasWidth > 0 ? float(kVirtualWidth) / float(canvasWidth) : 0.0f; }
float ScaleY(int canvasHeight) { return canvasHeight > 0 ? float(kVirtualHeight) / float(canvasHeight) : 0.0f; }

int ExtentW(int canvasWidth, float scaleX) { return int(std::trunc(double(canvasWidth) * double(scaleX))); }
int ExtentH(int canvasHeight, float scaleY) { return int(std::trunc(double(canvasHeight) * double(scaleY))); }

// Moves the origin from the top left, y down, to the centre, y up. For W 1536, H 1024 and the box
// (732, 32, 256, 256), x is 732 + 128 - 768 = 92, y is 512 - 32 - 128 + 1 = 353 and both scales
// are 128. At depth W / 2 a view 90 degrees wide is exactly W units across.
SpritePlacement PlaceSpriteMath(int W, int H, int x, int y, int w, int h, float dx, float dy, float dz, float s) {
  SpritePlacement p;
  p.x = float(double(x) + double(w) / 2.0 - double(W) / 2.0 + double(dx));
  p.y = float(double(H) / 2.0 - double(y) - double(h) / 2.0 + 1.0 + double(dy));
  p.z = float(double(W) / 2.0 + double(dz));
  p.scaleX = float(double(w) / 2.0 * double(s));
  p.scaleY = float(double(h) / 2.0 * double(s));
  return p;
}

static int FontSize(float dividend, float scaleX) {
  // Written as a negated test so that NaN is refused along with 0 and negative factors. At 0.8 the
  // title size is 32 and the text size 26.
  if (!(scaleX > 0.0f)) return 0;
  return int(std::trunc(static_cast<long double>(dividend) / static_cast<long double>(scaleX)));
}
int TitleFontSize(float scaleX) { return FontSize(26.0f, scaleX); }
int TextFontSize(float scaleX) { return FontSize(21.0f, scaleX); }

// The camera runs on an ellipse whose axes follow the map's proportions. Extents of 3000 by 12000
// with heights 100 and 300 give a radius of 1000, an x axis of 375 and a z axis of 6000. The
// height is the larger of 6000 / 3 = 2000 and 2 x 400 = 800, before heightFactor.
OrbitPose OrbitCameraPose(int sizeX, int sizeY, int z1, int z2, float angleX, float angleZ, float heightFactor) {
  OrbitPose pose{};
  // The product of the extents and the doubled height sum are formed wide: a map a little
  // over 46,340 units across each way would overflow 32 bits.
  const std::int64_t area = std::int64_t(sizeX) * std::int64_t(sizeY);
  const std::int64_t heightSum = (std::int64_t(z1) + std::int64_t(z2)) * 2;
  pose.radius = float(double(std::min(sizeX, sizeY)) / 3.0);
  // The root of a negative area would be NaN, and std::max would pass it on as the height.
  const double rootTerm = area > 0 ? std::sqrt(double(area)) / 3.0 : 0.0;
  pose.height = float(std::max(rootTerm, double(heightSum)));
  if (sizeX <= 0 || sizeY <= 0) {
    // No horizontal extent (no buildable face): the ellipse's axes would divide by zero.
    pose.degenerate = true;
    // Half the larger extent, but no less than the fallback: extents of 0 and 2000 give 1000.
    const float R = std::max(float(std::max(sizeX, sizeY)) * 0.5f, kFallbackRadius);
    pose.x = float(SinDeg(angleX) * R);
    // At least half the circle's radius, so a flat map is still seen from above.
    pose.y = std::max(pose.height * heightFactor, R * 0.5f);
    pose.z = float(CosDeg(angleZ) * R);
    return pose;
  }
  const long double r = pose.radius;
  pose.x = float(SinDeg(angleX) * 1.5L * r * (long double)sizeX / (long double)sizeY);
  pose.y = float(static_cast<long double>(pose.height) * heightFactor);
  pose.z = float(CosDeg(angleZ) * 1.5L * r * (long double)sizeY / (long double)sizeX);
  return pose;
}

float OrbitNear(float distance) { return distance * 0.125f; }
float OrbitFar(float distance) { return distance * 4.0f; }

// An arena value of 2,000,000,000 becomes 1,048,576, to which callers can add their offsets
// without overflow.
int PinCoordinate(int arenaValue) { return std::clamp(arenaValue, -kPinLimit, kPinLimit); }

float TargetPulse(float pulseAngle) { return float(0.25 + (1.0 + double(SinDeg(pulseAngle))) / 2.0); }

double IconPulse(float wobbleAngle, int category) {
  // Each category is 10 degrees further along the wave: with a wobble angle of 0, category 9
  // stands at 90 degrees and gets 1.25.
  return 1.0 + (1.0 + double(CosDeg(double(wobbleAngle) + 10.0 * category))) / 4.0;
}

// fmod keeps the sign of the sum: 359 plus 2 gives 1, and -359 minus 2 gives -1.
float TurnAngle(float angle, float step) { return std::fmod(angle + step, 360.0f); }

float SpinAfterTick(float angle) {
  const float next = angle * 0.9f;
  // The cut-off ends a decay that would otherwise linger near zero; from 360 the spin stops after
  // 56 ticks.
  return next >= 1.0f ? next : 0.0f;
}

bool InsideTargetArea(float px, float py, float scaleX, float scaleY, int mx, int my) {
  const int left = int(std::trunc(px - 40.0f * scaleX));
  const int top = int(std::trunc(py - 40.0f * scaleY));
  return mx > left && float(mx) < float(left) + 80.0f * scaleX && my > top && float(my) < float(top) + 80.0f * scaleY;
}

bool InsideCommandMapArea(int cx, int cy, int half, float scaleX, float scaleY, int kitHeight, int mx, int my) {
  // The square around the centre is also cut by a margin of 32 virtual units at the left, top and
  // bottom, about 25 pixels on a canvas 800 high.
  return float(mx) > 32.0f / scaleX && mx > cx - half && mx<cx + half&& float(my)> 32.0f / scaleY && my > cy - half &&
         float(my) < float(kitHeight) - 32.0f / scaleY && my < cy + half;
}

bool InsidePreviewArea(int cx, int cy, float scaleX, float scaleY, int kitHeight, int mx, int my) {
  // The lower limit comes from the canvas edge, 32 virtual units above it, not from the tile's
  // centre.
  return float(mx) > float(cx) - 128.0f / scaleX &&
         float(mx)<float(cx) + 128.0f / scaleX&& float(my)> float(cy) - 128.0f / scaleY &&
         float(my) < float(kitHeight) - 32.0f / scaleY;
}

bool InsideIconArea(float px, float py, int half, float scaleX, float scaleY, int mx, int my) {
  // The edges are truncated to whole pixels before the strict comparison. With a centre at 100, a
  // half side of 28 and a factor of 0.8, the edges are 65 and 135, so pixels 66 to 134 hit.
  const int left = int(std::trunc(px - float(half) / scaleX));
  const int top = int(std::trunc(py - float(half) / scaleY));
  const int right = int(std::trunc(px + float(half) / scaleX));
  const int bottom = int(std::trunc(py + float(half) / scaleY));
  return left < mx && mx < right && top < my && my < bottom;
}

float CentredLeft(int virtualX, float scaleX, int textWidth) {
  const int halfWidth = textWidth / 2;  // whole pixels, as the overlay texts are centred
  // For a virtual x of 1276, a factor of 0.8 and a text 101 pixels wide, this is 1595 - 50 = 1545.
  return float(virtualX) / scaleX - float(halfWidth);
}

// Centres the enlarged text on pixel 200: a width of 40 grows to 200, so it starts at 100 and ends
// at 300.
float TimeLimitLeft(int textWidth) { return 200.0f - (float(textWidth) / 2.0f) * 5.0f; }

QString CategoriesText(const std::vector<int>& flags) {
  QString text;
  // Starts at 1 because entry 0 belongs to no category; flags set at 2 and 5 give "2,5".
  for (int c = 1; c <= kCategoryCount; ++c) {
    if (c < int(flags.size()) && flags[c] != 0) text += QString::number(c) + QLatin1Char(',');
  }
  // Each number brings its own comma, so the last one is cut off; with no flag set there is none
  // to cut.
  if (text.endsWith(QLatin1Char(','))) text.chop(1);
  return text;
}

}  // namespace overlay_math
