#include "preview/overlay_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace overlay_math;

TEST(OverlayExtent, FollowsSinglePrecisionRounding) {
  struct Row {
    int canvas;
    int extentW;
  };
  for (const Row& r :
       {Row{1199, 1536}, Row{1200, 1535}, Row{1280, 1536}, Row{1366, 1535}, Row{1024, 1536}, Row{1536, 1536}}) {
    EXPECT_EQ(ExtentW(r.canvas, ScaleX(r.canvas)), r.extentW) << r.canvas;
  }
  for (const Row& r : {Row{799, 1024}, Row{800, 1023}, Row{896, 1024}, Row{1024, 1024}}) {
    EXPECT_EQ(ExtentH(r.canvas, ScaleY(r.canvas)), r.extentW) << r.canvas;
  }
}

TEST(OverlayExtent, ScalesFor1199x799) {
  EXPECT_FLOAT_EQ(ScaleX(1199), 1.2810676f);
  EXPECT_FLOAT_EQ(ScaleY(799), 1.2816020f);
  EXPECT_EQ(ScaleX(1199), 1536.0f / 1199.0f);  // stored in single precision, not double
  EXPECT_EQ(ScaleX(0), 0.0f);
}

TEST(PlaceSpriteMath, BoxesLandOnTheirVirtualCentres) {
  struct Row {
    int W, H, x, y, w, h;
    float s;
    float px, py, pz, sx, sy;
  };
  const Row rows[] = {
      {1536, 1024, 0, 0, 1024, 1024, 1.0f, -256, 1, 768, 512, 512},
      {1536, 1024, 1024, 0, 512, 1024, 1.0f, 512, 1, 768, 256, 512},
      {1536, 1024, 732, 722, 256, 256, 1.0f, 92, -337, 768, 128, 128},
      {1535, 1023, 0, 0, 1024, 1024, 1.0f, -255.5f, 0.5f, 767.5f, 512, 512},
      {1536, 1024, 0, 0, 1536, 1024, 1.0f, 0, 1, 768, 768, 512},
      // an odd width has its centre on a half unit
      {1536, 1024, 10, 0, 41, 40, 1.0f, 10 + 20.5f - 768, 512 - 20 + 1, 768, 20.5f, 20},
      // s scales about the same centre; 0 makes it vanish in place
      {1536, 1024, 732, 722, 256, 256, 0.5f, 92, -337, 768, 64, 64},
      {1536, 1024, 732, 722, 256, 256, 0.0f, 92, -337, 768, 0, 0},
  };
  for (const Row& r : rows) {
    const SpritePlacement p = PlaceSpriteMath(r.W, r.H, r.x, r.y, r.w, r.h, 0, 0, 0, r.s);
    EXPECT_FLOAT_EQ(p.x, r.px) << r.x << "," << r.y << " s " << r.s;
    EXPECT_FLOAT_EQ(p.y, r.py) << r.x << "," << r.y << " s " << r.s;
    EXPECT_FLOAT_EQ(p.z, r.pz);
    EXPECT_FLOAT_EQ(p.scaleX, r.sx);
    EXPECT_FLOAT_EQ(p.scaleY, r.sy);
  }
  const SpritePlacement shifted = PlaceSpriteMath(1536, 1024, 0, 0, 10, 10, 1, 2, 3, 1);
  EXPECT_FLOAT_EQ(shifted.x, 5 - 768 + 1);
  EXPECT_FLOAT_EQ(shifted.y, 512 - 5 + 1 + 2);
  EXPECT_FLOAT_EQ(shifted.z, 768 + 3);
}

TEST(FontSizes, TruncateTheQuotient) {
  struct Row {
    int canvas, title, text;
  };
  for (const Row& r : {Row{1199, 20, 16}, Row{1536, 26, 21}, Row{1024, 17, 14}, Row{1280, 21, 17}, Row{1920, 32, 26}}) {
    EXPECT_EQ(TitleFontSize(ScaleX(r.canvas)), r.title) << r.canvas;
    EXPECT_EQ(TextFontSize(ScaleX(r.canvas)), r.text) << r.canvas;
  }
}

TEST(OrbitCameraPose, WorkedMap) {
  const OrbitPose start = OrbitCameraPose(8000, 6000, -500, 1500, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(start.degenerate);
  EXPECT_FLOAT_EQ(start.radius, 2000.0f);
  EXPECT_NEAR(start.height, 2309.4f, 0.05f);
  EXPECT_NEAR(start.x, 0.0f, 1e-3f);
  EXPECT_NEAR(start.y, 2309.4f, 0.05f);
  EXPECT_FLOAT_EQ(start.z, 2250.0f);
  const float d = std::sqrt(start.x * start.x + start.y * start.y + start.z * start.z);
  EXPECT_NEAR(d, 3224.3f, 0.05f);
  EXPECT_NEAR(OrbitNear(d), 403.0f, 0.05f);
  EXPECT_NEAR(OrbitFar(d), 12897.0f, 0.5f);

  // 360 rotating frames of 0.25 degrees: a quarter orbit
  float ax = 0, az = 0;
  for (int i = 0; i < 360; ++i) ax -= 0.25f, az += 0.25f;
  const OrbitPose quarter = OrbitCameraPose(8000, 6000, -500, 1500, ax, az, 1.0f);
  EXPECT_NEAR(quarter.x, -4000.0f, 1e-2f);
  EXPECT_NEAR(quarter.y, 2309.4f, 0.05f);
  EXPECT_NEAR(quarter.z, 0.0f, 1e-2f);
}

TEST(OrbitCameraPose, HeightTermAndWideProduct) {
  // the doubled height sum beats the root term
  const OrbitPose tall = OrbitCameraPose(3000, 3000, 0, 2000, 0, 0, 1.0f);
  EXPECT_FLOAT_EQ(tall.height, 4000.0f);
  // 50,000 x 50,000 overflows 32 bits; the root term must still be 50,000 / 3
  const OrbitPose huge = OrbitCameraPose(50000, 50000, 0, 0, 0, 0, 1.0f);
  EXPECT_NEAR(huge.height, 50000.0f / 3.0f, 0.01f);
  EXPECT_GT(huge.z, 0.0f);
}

TEST(OrbitCameraPose, ZeroExtentStaysFinite) {
  struct Row {
    int sx, sy, z1, z2;
  };
  for (const Row& r : {Row{0, 0, 0, 0}, Row{0, 6000, -10, 40}, Row{8000, 0, 0, 0}}) {
    for (float angle : {0.0f, 90.0f, 1234.5f}) {
      const OrbitPose p = OrbitCameraPose(r.sx, r.sy, r.z1, r.z2, -angle, angle, 1.0f);
      EXPECT_TRUE(p.degenerate);
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      const float d = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      EXPECT_GE(d, 512.0f) << r.sx << "x" << r.sy;  // a usable depth range
    }
  }
}

TEST(Pulses, TargetAndIcons) {
  EXPECT_FLOAT_EQ(TargetPulse(0), 0.75f);
  EXPECT_FLOAT_EQ(TargetPulse(90), 1.25f);
  EXPECT_FLOAT_EQ(TargetPulse(270), 0.25f);
  EXPECT_FLOAT_EQ(TargetPulse(8 * 45), 0.75f);  // not wrapped, still periodic
  EXPECT_DOUBLE_EQ(IconPulse(0, 0), 1.5);
  EXPECT_NEAR(IconPulse(170, 1), 1.0, 1e-12);  // 180 degrees: normal size
  EXPECT_NEAR(IconPulse(0, 9), 1.25, 1e-12);   // category 9 is 90 degrees on
}

// Every frame of about 79 hours at 60 frames a second, against the unbounded sum in double.
TEST(TurnAngle, KeepsTheMotionOfTheUnboundedSumWithinOneTurn) {
  constexpr long long kFrames = 17'000'000;
  for (const float step : {0.25f, -0.25f, 8.0f, 5.0f}) {
    float angle = 0.0f;
    long long mismatches = 0;
    for (long long frame = 1; frame <= kFrames; ++frame) {
      angle = TurnAngle(angle, step);
      const double unbounded = double(frame) * double(step);
      if (double(angle) != std::fmod(unbounded, 360.0) || !(std::fabs(angle) < 360.0f)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << "step " << step;
    // Still moving at the end.
    EXPECT_NE(TurnAngle(angle, step), angle) << "step " << step;
  }
  // An angle from outside one turn comes back into it, with its sign.
  EXPECT_FLOAT_EQ(TurnAngle(719.0f, 5.0f), 4.0f);
  EXPECT_FLOAT_EQ(TurnAngle(-359.75f, -0.25f), 0.0f);
}

TEST(ResetSpin, ReachesZeroOnThe56thTick) {
  float a = 360.0f;
  a = SpinAfterTick(a);
  EXPECT_FLOAT_EQ(a, 324.0f);
  a = SpinAfterTick(a);
  EXPECT_NEAR(a, 291.6f, 1e-3f);
  int ticks = 2;
  while (a != 0.0f && ticks < 100) a = SpinAfterTick(a), ++ticks;
  EXPECT_EQ(ticks, 56);
  EXPECT_EQ(SpinAfterTick(0.0f), 0.0f);
}

TEST(HitAreas, TargetOnFullSizeCanvas) {
  // 1536 x 1024: a square of 80 x 80 pixels around the projected centre
  const float sx = ScaleX(1536), sy = ScaleY(1024);
  const float px = 500.4f, py = 300.6f;  // left = 460, top = 260
  struct Row {
    int x, y;
    bool inside;
  };
  for (const Row& r : {Row{461, 261, true}, Row{460, 300, false}, Row{539, 339, true}, Row{540, 300, false},
                       Row{500, 340, false}, Row{500, 260, false}}) {
    EXPECT_EQ(InsideTargetArea(px, py, sx, sy, r.x, r.y), r.inside) << r.x << "," << r.y;
  }
}

TEST(HitAreas, TargetGrowsOnSmallCanvas) {
  // 1024 x 682: factors about 1.5, so the area is about 120 pixels across (180 virtual)
  const float sx = ScaleX(1024), sy = ScaleY(682);
  const float px = 400, py = 300;
  int minX = 10000, maxX = -1, minY = 10000, maxY = -1;
  for (int x = 300; x < 500; ++x) {
    if (InsideTargetArea(px, py, sx, sy, x, 300)) minX = std::min(minX, x), maxX = std::max(maxX, x);
  }
  for (int y = 200; y < 400; ++y) {
    if (InsideTargetArea(px, py, sx, sy, 400, y)) minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  EXPECT_EQ(minX, 341);  // left = 340
  EXPECT_EQ(maxX, 459);  // right limit 340 + 120 (strict)
  EXPECT_EQ(minY, 240);  // top = trunc(300 - 60.06) = 239
  EXPECT_EQ(maxY, 359);  // 239 + 120.1
}

TEST(HitAreas, CommandMapAndPreviewTile) {
  const float sx = ScaleX(1536), sy = ScaleY(1024);
  // before the first frame the half size is 0: nothing is inside
  EXPECT_FALSE(InsideCommandMapArea(860, 160, 0, sx, sy, 1024, 860, 160));
  EXPECT_TRUE(InsideCommandMapArea(860, 160, 128, sx, sy, 1024, 860, 160));
  EXPECT_FALSE(InsideCommandMapArea(860, 160, 128, sx, sy, 1024, 988, 160));  // strict right
  EXPECT_TRUE(InsideCommandMapArea(860, 160, 128, sx, sy, 1024, 987, 33));
  EXPECT_FALSE(InsideCommandMapArea(860, 160, 128, sx, sy, 1024, 900, 32));  // top margin
  // enlarged: half 512 around (510, 510), cut 32 from the canvas's top, left and bottom
  EXPECT_TRUE(InsideCommandMapArea(510, 510, 512, sx, sy, 1024, 33, 991));
  EXPECT_FALSE(InsideCommandMapArea(510, 510, 512, sx, sy, 1024, 33, 992));
  EXPECT_FALSE(InsideCommandMapArea(510, 510, 512, sx, sy, 1024, 32, 500));

  // preview tile: centre (860, 850); the lower limit is 32 above the canvas bottom
  EXPECT_TRUE(InsidePreviewArea(860, 850, sx, sy, 1024, 733, 723));
  EXPECT_FALSE(InsidePreviewArea(860, 850, sx, sy, 1024, 732, 723));
  EXPECT_FALSE(InsidePreviewArea(860, 850, sx, sy, 1024, 988, 800));
  EXPECT_TRUE(InsidePreviewArea(860, 850, sx, sy, 1024, 900, 991));  // below the tile's edge (978)
  EXPECT_FALSE(InsidePreviewArea(860, 850, sx, sy, 1024, 900, 992));
}

TEST(HitAreas, IconsOverlapBetweenRows) {
  const float sx = ScaleX(1536), sy = ScaleY(1024);
  // two icons one row (54) apart with areas 56 high share a band between them
  const float upper = 730, lower = 784;
  EXPECT_TRUE(InsideIconArea(1220, upper, 28, sx, sy, 1220, 757));
  EXPECT_TRUE(InsideIconArea(1220, lower, 28, sx, sy, 1220, 757));
  EXPECT_FALSE(InsideIconArea(1220, upper, 28, sx, sy, 1220, 758));
  EXPECT_FALSE(InsideIconArea(1220, upper, 28, sx, sy, 1248, 730));
  EXPECT_TRUE(InsideIconArea(1220, upper, 28, sx, sy, 1247, 730));
}

TEST(TextPositions, CentredAndTimeLimit) {
  EXPECT_FLOAT_EQ(CentredLeft(1276, 1.0f, 101), 1276 - 50);
  EXPECT_FLOAT_EQ(CentredLeft(1276, 2.0f, 100), 638 - 50);
  EXPECT_FLOAT_EQ(TimeLimitLeft(25), 200 - 62.5f);  // the half keeps its fraction
  EXPECT_FLOAT_EQ(TimeLimitLeft(0), 200);
}

TEST(CategoriesText, AscendingCommaSeparated) {
  std::vector<int> flags(21, 0);
  EXPECT_EQ(CategoriesText(flags), "");
  flags[3] = flags[7] = flags[12] = 1;
  EXPECT_EQ(CategoriesText(flags), "3,7,12");
  flags.assign(21, 0);
  flags[20] = 1;
  EXPECT_EQ(CategoriesText(flags), "20");
  flags[1] = 5;  // any non-zero flag counts
  EXPECT_EQ(CategoriesText(flags), "1,20");
  EXPECT_EQ(CategoriesText({}), "");
}
