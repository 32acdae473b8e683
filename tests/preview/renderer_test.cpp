// The frame renderer: keys, orbit, render modes, the overlay state a frame leaves, the
// preview capture and the placeholders, and what the canvas shows.
#include <gtest/gtest.h>

#include <QPoint>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/bsp.h"
#include "platform/input/keys.h"
#include "preview/renderer.h"
#include "tests/geometry/bsp_writer.h"
#include "tests/platform/scene/gl_canvas.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

// SetUp leaves CameraMode at 2 and no map built, so a test that needs meshes calls BuildPreview
// itself.
class RendererTest : public PreviewTest {};

TEST_F(RendererTest, SpaceTogglesRotationOncePerPress) {
  plat::ScriptKeyDown(plat::VK_Space, true);
  plat::ScriptKeyPress(plat::VK_Space);
  Frames(1);
  EXPECT_EQ(Settings.Rotation, 1);
  Frames(3);  // held: down, but no new press
  EXPECT_EQ(Settings.Rotation, 1);
  plat::ScriptKeyDown(plat::VK_Space, false);
  plat::ScriptKeyPress(plat::VK_Space);  // pressed and already up: 0x0001 only
  Frames(1);
  EXPECT_EQ(Settings.Rotation, 1);
  // a value of 5 from the settings file flips to -4 and back
  Settings.Rotation = 5;
  plat::ScriptKeyDown(plat::VK_Space, true);
  plat::ScriptKeyPress(plat::VK_Space);
  Frames(1);
  EXPECT_EQ(Settings.Rotation, -4);
  plat::ScriptKeyPress(plat::VK_Space);
  Frames(1);
  EXPECT_EQ(Settings.Rotation, 5);
}

TEST_F(RendererTest, DigitKeysSetZoomHighestWins) {
  plat::ScriptKeyPress(plat::VK_1);
  plat::ScriptKeyPress(plat::VK_1 + 4);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewInteraction.PreviewZoom, 5.0f);
  Frames(2);
  EXPECT_FLOAT_EQ(PreviewInteraction.PreviewZoom, 5.0f);  // stays until another digit
  plat::ScriptKeyPress(plat::VK_1 + 8);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewInteraction.PreviewZoom, 9.0f);
}

TEST_F(RendererTest, OrbitStepsWhileRotatingOrRightButtonHeld) {
  BuildPreview(4000, 4000, 0, 800);
  Frames(3);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleX, 0.0f);
  plat::ScriptMouseHeld(2, true);
  Frames(4);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleX, -1.0f);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, 1.0f);
  plat::ScriptMouseHeld(2, false);
  Frames(2);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, 1.0f);
  Settings.Rotation = 1;
  Frames(4);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, 2.0f);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleX, -PreviewInteraction.OrbitAngleZ);
}

TEST_F(RendererTest, SpaceOnTheSmallestRotationSaturates) {
  Settings.Rotation = INT_MIN;  // Rotation=-2147483648 in the settings file
  plat::ScriptKeyPress(plat::VK_Space);
  plat::ScriptKeyDown(plat::VK_Space, true);
  Frames(1);
  EXPECT_EQ(Settings.Rotation, INT_MAX) << "still rotating, as every value but 0 and 1 stays";
  plat::ScriptKeyDown(plat::VK_Space, false);
}

TEST_F(RendererTest, OrbitAnglesStayWithinOneTurn) {
  BuildPreview(4000, 4000, 0, 800);
  Settings.Rotation = 1;
  PreviewInteraction.OrbitAngleX = -359.5f;
  PreviewInteraction.OrbitAngleZ = 359.5f;
  Frames(2);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, 0.0f) << "a full turn starts again at 0";
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleX, -PreviewInteraction.OrbitAngleZ);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, 0.25f);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleX, -0.25f);
  // After some 78 hours of turning the unbounded sum would stand still here.
  PreviewInteraction.OrbitAngleZ = 4194304.0f;
  PreviewInteraction.OrbitAngleX = -4194304.0f;
  Frames(2);
  EXPECT_LT(PreviewInteraction.OrbitAngleZ, 360.0f);
  const float z = PreviewInteraction.OrbitAngleZ;
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewInteraction.OrbitAngleZ, z + 0.25f);
}

TEST_F(RendererTest, OrbitCameraWorkedMap) {
  BuildPreview(8000, 6000, -500, 1500);
  PreviewInteraction.PreviewZoom = 3.0f;
  OrbitCamera();
  EXPECT_EQ(PreviewScene.SceneCamera->Viewport(), (std::array<int, 4>{0, 0, 512, 512}));
  plat::Vec3 p = PreviewScene.SceneCamera->Position(true);
  EXPECT_NEAR(p.x, 0.0f, 1e-3f);
  EXPECT_NEAR(p.y, 2309.4f, 0.05f);
  EXPECT_NEAR(p.z, 2250.0f, 1e-2f);
  EXPECT_NEAR(PreviewScene.SceneCamera->Near(), 403.0f, 0.05f);
  EXPECT_NEAR(PreviewScene.SceneCamera->Far(), 12897.0f, 0.5f);
  EXPECT_FLOAT_EQ(PreviewScene.SceneCamera->Zoom(), 3.0f);
  // it looks at the map's centre: the centre projects onto the middle of the preview corner
  const plat::ProjectedPoint centre = PreviewScene.SceneCamera->Project(0, 0, 0);
  EXPECT_TRUE(centre.inFront);
  EXPECT_NEAR(centre.x, 256.0f, 1.0f);
  EXPECT_NEAR(centre.y, 256.0f, 1.0f);

  for (int i = 0; i < 360; ++i) PreviewInteraction.OrbitAngleX -= 0.25f, PreviewInteraction.OrbitAngleZ += 0.25f;
  PreviewInteraction.PreviewEnlarged = 1;
  OrbitCamera();
  p = PreviewScene.SceneCamera->Position(true);
  EXPECT_NEAR(p.x, -4000.0f, 0.01f);
  EXPECT_NEAR(p.z, 0.0f, 0.01f);
  EXPECT_EQ(PreviewScene.SceneCamera->Viewport(), (std::array<int, 4>{0, 0, kCanvasWidth, kCanvasHeight}));
  PreviewInteraction.PreviewEnlarged = 0;
}

TEST_F(RendererTest, ZeroExtentMapRendersWithAFiniteCamera) {
  BuildPreview(0, 0, 0, 0, 0);
  Settings.Rotation = 1;
  OrbitCamera();
  const plat::Vec3 p = PreviewScene.SceneCamera->Position(true);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_GT(PreviewScene.SceneCamera->Near(), 0.0f);
  EXPECT_GT(PreviewScene.SceneCamera->Far(), PreviewScene.SceneCamera->Near());
  Frames(3);  // no crash, and the overlay still draws around the empty tile
  const QImage shot = ReadBackBuffer();
  const CanvasBox panel = Box(1100, 500, 100, 100);
  EXPECT_TRUE(Near(MeanColour(shot, panel.x, panel.y, panel.w, panel.h),
                   ImageMean(PreviewMedia.SidePanelPixmap, 76, 500, 100, 100), 12));
}

TEST_F(RendererTest, RenderModesAndWhatTheyLeave) {
  BuildPreview(4000, 4000, 0, 800);
  Settings.CameraMode = 2;
  Frames(1);
  EXPECT_FALSE(Selection.PreviewSolid->Hidden());
  EXPECT_TRUE(Selection.PreviewColoured->Hidden());
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Alpha(), 0.1f);
  EXPECT_FLOAT_EQ(Selection.PreviewColoured->Alpha(), 0.1f);
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Red(), 128);
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Green(), 144);
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Blue(), 160);
  EXPECT_EQ(Selection.PreviewSolid->Blend(), plat::BLEND_ALPHA);
  // mode 1 keeps the alpha that mode 2 gave; mode 0 restores it
  Settings.CameraMode = 1;
  Frames(1);
  EXPECT_FALSE(Selection.PreviewColoured->Hidden());
  EXPECT_TRUE(Selection.PreviewSolid->Hidden());
  EXPECT_FLOAT_EQ(Selection.PreviewColoured->Alpha(), 0.1f);
  Settings.CameraMode = 0;
  Frames(1);
  EXPECT_FLOAT_EQ(Selection.PreviewColoured->Alpha(), 1.0f);
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Alpha(), 1.0f);
  // any other value renders as mode 2
  Settings.CameraMode = 7;
  Frames(1);
  EXPECT_FLOAT_EQ(Selection.PreviewSolid->Alpha(), 0.1f);
  EXPECT_FALSE(Selection.PreviewSolid->Hidden());
}

TEST_F(RendererTest, FrameEndsInTheOverlayState) {
  BuildPreview(4000, 4000, 0, 800);
  for (int mode : {0, 1, 2}) {
    Settings.CameraMode = mode;
    Frames(1);
    EXPECT_TRUE(Scene.WorldPivot->Hidden()) << mode;
    EXPECT_TRUE(Selection.PreviewMarkers->Hidden()) << mode;
    EXPECT_FALSE(PreviewScene.OverlayPivot->Hidden()) << mode;
    EXPECT_FALSE(plat::Wireframe()) << mode;
    EXPECT_EQ(PreviewScene.SceneCamera->Viewport(), (std::array<int, 4>{0, 0, kCanvasWidth, kCanvasHeight}));
    const plat::Vec3 p = PreviewScene.SceneCamera->Position(true);
    EXPECT_FLOAT_EQ(p.x * p.x + p.y * p.y + p.z * p.z, 0.0f);
    EXPECT_FLOAT_EQ(PreviewScene.SceneCamera->Far(), 2398.0f);
    EXPECT_TRUE(PreviewScene.SceneCamera->ClearsColour() && PreviewScene.SceneCamera->ClearsDepth());
  }
  // while enlarged the frame ends in the preview state and the tile is not captured
  PreviewScene.PreviewTileSprite->SetTexture(PreviewMedia.LoaderTexture, 3);
  PreviewInteraction.PreviewEnlarged = 1;
  Settings.CameraMode = 1;
  Frames(1);
  EXPECT_TRUE(PreviewScene.OverlayPivot->Hidden());
  EXPECT_TRUE(plat::Wireframe());
  EXPECT_EQ(PreviewScene.PreviewTileSprite->GetTexture(), PreviewMedia.LoaderTexture);
  PreviewInteraction.PreviewEnlarged = 0;
  Frames(1);
  EXPECT_EQ(PreviewScene.PreviewTileSprite->GetTexture(), PreviewScene.PreviewTexture);
}

TEST_F(RendererTest, PlaceholdersMadeOnceWhileEmpty) {
  Selection.LevelshotTexture.reset();
  Selection.CommandmapTexture.reset();
  Frames(1);
  ASSERT_TRUE(Selection.LevelshotTexture && Selection.CommandmapTexture);
  EXPECT_NE(Selection.LevelshotTexture, Selection.CommandmapTexture);
  EXPECT_EQ(Scene.LevelshotSprite->GetTexture(), Selection.LevelshotTexture);
  EXPECT_EQ(Scene.CommandmapSprite->GetTexture(), Selection.CommandmapTexture);
  const TexturePtr first = Selection.LevelshotTexture;
  Frames(2);
  EXPECT_EQ(Selection.LevelshotTexture, first);
}

TEST_F(RendererTest, CanvasShowsOverlayAndOrbitingPreview) {
  BuildPreview(4000, 4000, 0, 1000);
  Settings.CameraMode = 0;
  Frames(2);
  const QImage shot = ReadBackBuffer();
  SaveShot(shot, "renderer_mode0");
  // campaign map, side panel and the placeholder on the levelshot tile, against their images
  struct Region {
    int vx, vy, vw, vh;
    ImagePtr image;
    int ix, iy, iw, ih;
  };
  for (const Region& r : {Region{300, 300, 120, 120, PreviewMedia.CampaignMapPixmap, 300, 300, 120, 120},
                          Region{600, 500, 100, 60, PreviewMedia.CampaignMapPixmap, 600, 500, 100, 60},
                          Region{1100, 400, 100, 100, PreviewMedia.SidePanelPixmap, 76, 400, 100, 100},
                          Region{1050, 880, 100, 50, PreviewMedia.SidePanelPixmap, 26, 880, 100, 50},
                          Region{96, 200, 128, 50, Media.NopicPixmap, 256, 672, 512, 200}}) {
    const CanvasBox c = Box(r.vx, r.vy, r.vw, r.vh);
    const unsigned seen = MeanColour(shot, c.x, c.y, c.w, c.h);
    const unsigned expected = ImageMean(r.image, r.ix, r.iy, r.iw, r.ih);
    EXPECT_TRUE(Near(seen, expected, 14))
        << r.vx << "," << r.vy << std::hex << " seen " << seen << " expected " << expected;
  }
  // the preview tile holds the coloured map: not the black of an empty capture
  const unsigned tile = MeanColour(shot, CanvasX(760), CanvasY(750), CanvasX(200), CanvasY(200));
  EXPECT_GT(((tile >> 16) & 255) + ((tile >> 8) & 255) + (tile & 255), 60u) << std::hex << tile;
  // the red rule under the title, one canvas pixel high
  int redRows = 0;
  for (int y = CanvasY(60) - 3; y <= CanvasY(60) + 3; ++y) {
    redRows += Near(MeanColour(shot, CanvasX(1100), y, CanvasX(1460) - CanvasX(1100), 1), 0xFF0000, 40);
  }
  EXPECT_EQ(redRows, 1);
}

TEST_F(RendererTest, GhostModeDrawsTintedOutlines) {
  BuildPreview(4000, 4000, 0, 1000);
  Settings.CameraMode = 2;
  Frames(2);
  const QImage shot = ReadBackBuffer();
  SaveShot(shot, "renderer_mode2");
  const QImage tile = shot.copy(CanvasX(732), CanvasY(722), CanvasX(256), CanvasY(256));
  int tinted = 0;
  for (int y = 0; y < tile.height(); ++y) {
    for (int x = 0; x < tile.width(); ++x) {
      const QRgb p = tile.pixel(x, y);
      if (qBlue(p) > qRed(p) && qBlue(p) > 8) ++tinted;  // the blue-grey ghost tint
    }
  }
  EXPECT_GT(tinted, 100);
}

namespace {

// A map of one floor face 1024 units square at height 0 and a red spawn point below it, read
// by the map reader as map selection reads a map. The floor's corners run one way or the
// other round, so that the orbit camera above it sees its front or its back face.
void LoadFloorOverSpawn(bool frontSeen) {
  using bsp_testing::At;
  bsp_testing::BspWriter w;
  const int floor = w.AddShader("textures/floor");
  std::vector<bsp_testing::Vertex> corners{At(-512, -512, 0), At(512, -512, 0), At(512, 512, 0),
                                           At(-512, -512, 0), At(512, 512, 0),  At(-512, 512, 0)};
  if (frontSeen) {
    std::swap(corners[1], corners[2]);
    std::swap(corners[4], corners[5]);
  }
  w.AddFace(floor, corners);
  w.AddWorldModel();
  // Away from the floor's diagonal, whose outline would cross the box.
  w.entities = bsp_testing::EntityBlock({{"classname", "worldspawn"}}) +
               bsp_testing::EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "230 -230 -220"}});
  DropPreview();
  Selection.CurrentBSP = TBSP::New();
  Selection.CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
  ASSERT_TRUE(Selection.CurrentBSP->ReadMapData(QStringLiteral("floor"), w.Build()).Built());
  ASSERT_TRUE(Selection.PreviewSolid && Selection.PreviewMarkers);
}

// The preview corner as the frame captured it into PreviewTexture, row 0 at the top.
QImage CapturedPreview() {
  const std::vector<std::uint32_t> texels =
      render_testing::TextureLevel0(PreviewScene.PreviewTexture->GlName(0), 512, 512);
  QImage image(512, 512, QImage::Format_RGBA8888);
  std::memcpy(image.bits(), texels.data(), texels.size() * 4);
  return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

// The red box where the reference shows it, two pixels in from its rim (where outlines drawn
// by the polygon mode and by the kit part).
std::vector<QPoint> BoxInside(const QImage& reference) {
  auto red = [&](int x, int y) {
    const QRgb p = reference.pixel(x, y);
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
  };
  std::vector<QPoint> inside;
  for (int y = 2; y < reference.height() - 2; ++y)
    for (int x = 2; x < reference.width() - 2; ++x) {
      bool all = true;
      for (int dy = -2; dy <= 2 && all; ++dy)
        for (int dx = -2; dx <= 2 && all; ++dx) all = red(x + dx, y + dy);
      if (all) inside.emplace_back(x, y);
    }
  return inside;
}

}  // namespace

// The ghost is two renders: the translucent floor over black, then, after the depth is cleared,
// the box and the floor again in the wireframe. The second render's box covers the first
// render's floor, so over the box only the second render's floor shows: its outlines where the
// camera sees the front face, one translucent layer where it sees the back.
TEST_F(RendererTest, GhostMarkersShowUnderTheSecondRendersFloorOnly) {
  struct Case {
    const char* name;
    bool frontSeen;
    unsigned box;  // the box's colour inside, under the floor
  };
  // Red under no layer, and under one layer of the tint at alpha 0.1.
  for (const Case& c : {Case{"front face seen", true, 0xFF0000}, Case{"back face seen", false, 0xF20E10}}) {
    SCOPED_TRACE(c.name);
    LoadFloorOverSpawn(c.frontSeen);
    if (HasFatalFailure()) return;
    Settings.CameraMode = 2;
    Settings.Rotation = 0;
    PreviewInteraction.PreviewZoom = 2.0f;
    Frames(2);
    const QImage ghost = CapturedPreview();
    // The pose and the meshes the frame rendered with; the overlay pass moved and hid them.
    OrbitCamera();
    Scene.WorldPivot->Show();
    Selection.PreviewMarkers->Show();
    const QImage reference = render_testing::TwoRenderPicture(
        *PreviewScene.SceneCamera, {Selection.PreviewMarkers, Selection.PreviewColoured, Selection.PreviewSolid});
    Frames(1);
    SaveShot(ghost, QStringLiteral("renderer_ghost_marker_%1").arg(c.frontSeen ? "front" : "back"));
    SaveShot(reference, QStringLiteral("renderer_ghost_marker_%1_two_renders").arg(c.frontSeen ? "front" : "back"));

    const std::vector<QPoint> inside = BoxInside(reference);
    ASSERT_GT(inside.size(), 400u) << "the box is not in the picture";
    long long sum[3] = {0, 0, 0}, ref[3] = {0, 0, 0};
    int worst = 0;
    for (const QPoint& p : inside) {
      const QRgb a = ghost.pixel(p), b = reference.pixel(p);
      sum[0] += qRed(a), sum[1] += qGreen(a), sum[2] += qBlue(a);
      ref[0] += qRed(b), ref[1] += qGreen(b), ref[2] += qBlue(b);
      worst = std::max(
          {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
    const auto n = static_cast<long long>(inside.size());
    const unsigned mean = unsigned((sum[0] / n) << 16 | (sum[1] / n) << 8 | (sum[2] / n));
    const unsigned refMean = unsigned((ref[0] / n) << 16 | (ref[1] / n) << 8 | (ref[2] / n));
    EXPECT_TRUE(Near(refMean, c.box, 2)) << std::hex << "the two renders give " << refMean;
    EXPECT_LE(worst, 2) << "largest difference from the two renders inside the box";
    EXPECT_TRUE(Near(mean, c.box, 2)) << std::hex << "box " << mean << ", two renders give " << c.box;
  }
}
