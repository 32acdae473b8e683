// The launch target, the command-map tile and the preview tile: pointer sharing, clicks,
// enlargement and the hover-sound latches, driven through scripted input.
#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <climits>
#include <string>

#include "platform/input/keys.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

namespace {

// The small command-map tile and the preview tile, by their virtual centres.
constexpr double kTileX = 860, kTileY = 160;
constexpr double kPreviewX = 860, kPreviewY = 850;
constexpr double kEmptyX = 150, kEmptyY = 900;

}  // namespace

class HoverTest : public PreviewTest {
 protected:
  // The target's centre is 4 left of and 1 above the pin.
  void PinAt(int x, int y) {
    Selection.SelectedMap.x = x + 4;
    Selection.SelectedMap.y = y + 1;
  }
  void Click(int button) { plat::ScriptMouseClick(button); }
  // Frames until the filter channel has fallen silent (a real device plays in real time).
  void WaitForFilterChannel() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (PreviewMedia.FilterChannel && PreviewMedia.FilterChannel->Playing() &&
           std::chrono::steady_clock::now() < end) {
      QThread::msleep(10);
    }
    ASSERT_FALSE(PreviewMedia.FilterChannel && PreviewMedia.FilterChannel->Playing());
  }
  plat::Vec3 CommandmapPosition() const { return Scene.CommandmapSprite->Position(); }
};

TEST_F(HoverTest, TargetTakesThePointerBeforeTheCommandMap) {
  Selection.SelectedMap.archiveFile.clear();  // LaunchGame then only tells that no map is selected
  PinAt(int(kTileX), int(kTileY));
  Frames(1);  // the target is placed on the tile
  PointAt(kTileX, kTileY);
  Frames(1);
  EXPECT_FLOAT_EQ(PreviewScene.TargetSprite->Green(), 255);
  EXPECT_FLOAT_EQ(PreviewScene.TargetSprite->Red(), 0);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 0);
  EXPECT_EQ(PreviewInteraction.CommandmapHalfSize, int(128 / PreviewScene.OverlayScaleX));
  EXPECT_FLOAT_EQ(CommandmapPosition().x, 732 + 128 - 768);
  Click(1);
  Frames(1);
  EXPECT_EQ(DialogCount(), 1) << "the click reached LaunchGame";

  // on the tile but off the target: the tile enlarges and the target hides
  PointAt(760, 270);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 1);
  EXPECT_TRUE(PreviewScene.TargetSprite->Hidden());
  EXPECT_FLOAT_EQ(PreviewScene.TargetSprite->Red(), 255);
  EXPECT_FLOAT_EQ(CommandmapPosition().x, 32 + 478 - 768);
  EXPECT_FLOAT_EQ(CommandmapPosition().y, 512 - 32 - 478 + 1);
  EXPECT_FLOAT_EQ(PreviewScene.CommandmapPinSprite->Position().x, 489 + 16 - 768);
  EXPECT_EQ(PreviewInteraction.CommandmapHalfSize, int(512 / PreviewScene.OverlayScaleX));

  // back onto the hidden target: it wins again, but the first frame's click does not launch
  PointAt(kTileX, kTileY);
  Click(1);
  Frames(1);
  EXPECT_EQ(DialogCount(), 1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 0);
  EXPECT_FALSE(PreviewScene.TargetSprite->Hidden());
  Click(1);
  Frames(1);
  EXPECT_EQ(DialogCount(), 2);
}

TEST_F(HoverTest, EnlargedCommandMapCoversThePreviewTile) {
  BuildPreview(4000, 4000, 0, 800);
  PointAt(kTileX, kTileY);
  Frames(1);
  ASSERT_EQ(PreviewInteraction.LaunchBlocked, 1);
  // the enlarged area reaches down over the preview tile: it keeps the pointer there
  PointAt(kPreviewX, kPreviewY);
  Click(1);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 0);
  EXPECT_EQ(PreviewInteraction.PreviewSoundLatch, nullptr);
  // off the enlarged tile the preview tile gets the pointer and its click
  PointAt(kPreviewX, 1000);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 0);
  PointAt(kPreviewX, kPreviewY);
  Click(1);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 1);
}

TEST_F(HoverTest, TargetOnAnIconTakesItsClick) {
  Selection.SelectedMap.archiveFile.clear();
  PinAt(1220, 730);  // icon 0's centre
  Frames(1);
  PointAt(1220, 730);
  Click(1);
  Frames(1);
  EXPECT_EQ(DialogCount(), 1);
  EXPECT_EQ(Selection.CategoryFilter[0], 0) << "the icon took no click";
  // the icon still shows its highlight
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[0]->Green(), 255);
  EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[0]->Red(), 0);
  EXPECT_GT(PreviewScene.CategorySprites[0]->SpriteScaleX(), 20.0f);
}

TEST_F(HoverTest, PreviewEnlargesCyclesModesAndReturns) {
  // before the first map selection the tile takes no clicks
  PointAt(kPreviewX, kPreviewY);
  Click(1);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 0);

  BuildPreview(4000, 4000, 0, 800);
  Settings.CameraMode = 2;
  Click(2);  // a right click on the small tile does nothing
  Frames(1);
  EXPECT_EQ(Settings.CameraMode, 2);
  Click(1);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 1);
  Frames(1);
  EXPECT_TRUE(PreviewScene.OverlayPivot->Hidden()) << "the overlay is not rendered while enlarged";

  PointAt(kEmptyX, kEmptyY);
  for (int expected : {0, 1, 2, 0}) {
    Click(2);
    Frames(1);
    EXPECT_EQ(Settings.CameraMode, expected);
    EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 1);
  }
  Settings.CameraMode = -4;  // the remainder keeps the dividend's sign
  Click(2);
  Frames(1);
  EXPECT_EQ(Settings.CameraMode, 0);

  Click(1);  // anywhere
  Frames(1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 0);
  Frames(1);
  EXPECT_FALSE(PreviewScene.OverlayPivot->Hidden());
}

TEST_F(HoverTest, EnlargedPreviewStillLaunchesFromTheTarget) {
  Selection.SelectedMap.archiveFile.clear();
  BuildPreview(4000, 4000, 0, 800);
  PreviewInteraction.PreviewEnlarged = 1;
  Frames(1);
  PointAt(Selection.SelectedMap.x - 4, Selection.SelectedMap.y - 1);
  Click(1);
  Frames(1);
  EXPECT_EQ(DialogCount(), 1);
  EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 1) << "the target read the click";
  EXPECT_EQ(Sounds().pickup, 0) << "no pickup sound while enlarged";
}

TEST_F(HoverTest, PickupSoundOncePerHoverOfTheTarget) {
  PointAt(Selection.SelectedMap.x - 4, Selection.SelectedMap.y - 1);
  Frames(1);
  EXPECT_EQ(Sounds().pickup, 1);
  EXPECT_EQ(PreviewInteraction.TargetSoundLatch, 1);
  Frames(3);
  EXPECT_EQ(Sounds().pickup, 0);
  PointAt(kEmptyX, kEmptyY);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.TargetSoundLatch, 0);
  while (PreviewMedia.PickupChannel && PreviewMedia.PickupChannel->Playing()) QThread::msleep(10);
  PointAt(Selection.SelectedMap.x - 4, Selection.SelectedMap.y - 1);
  Frames(1);
  EXPECT_EQ(Sounds().pickup, 1);
}

TEST_F(HoverTest, FilterSoundLatchesOfTilesWaitForTheChannel) {
  BuildPreview(4000, 4000, 0, 800);
  PointAt(kPreviewX, kPreviewY);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1);
  EXPECT_EQ(PreviewInteraction.PreviewSoundLatch, PreviewScene.PreviewTileSprite);
  Frames(2);
  EXPECT_EQ(Sounds().filter, 0);
  PointAt(kEmptyX, kEmptyY);
  Frames(1);
  EXPECT_EQ(PreviewInteraction.PreviewSoundLatch, nullptr);
  WaitForFilterChannel();

  // the command map starts it too, with a latch of its own
  PointAt(kTileX, kTileY);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1);
  EXPECT_EQ(PreviewInteraction.CommandmapSoundLatch, Scene.CommandmapSprite);
  PointAt(kPreviewX, 1000);  // off the enlarged tile and off the preview tile
  Frames(1);
  EXPECT_EQ(PreviewInteraction.CommandmapSoundLatch, nullptr);

  // hovered while the shared channel is busy, the tile waits until the channel is free
  PreviewMedia.FilterChannel = plat::PlaySound(Media.VoiceSounds[4]);  // a voice of 1.7 s keeps it busy
  (void)Sounds();
  if (!PreviewMedia.FilterChannel->Playing())
    GTEST_SKIP() << "the audio layer runs silent here: no busy channel to wait for";
  PointAt(kPreviewX, kPreviewY);
  Frames(2);
  EXPECT_EQ(Sounds().filter, 0) << "the channel is still busy";
  EXPECT_EQ(PreviewInteraction.PreviewSoundLatch, nullptr);
  PreviewMedia.FilterChannel->Stop();
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1) << "starts once the channel is free, the pointer still there";
  EXPECT_EQ(PreviewInteraction.PreviewSoundLatch, PreviewScene.PreviewTileSprite);
}

TEST_F(HoverTest, CommandMapSoundsAlsoWhilePreviewEnlarged) {
  BuildPreview(4000, 4000, 0, 800);
  PreviewInteraction.PreviewEnlarged = 1;
  PointAt(kTileX, kTileY);
  Frames(1);
  EXPECT_EQ(Sounds().filter, 1);
  EXPECT_EQ(PreviewInteraction.LaunchBlocked, 1);
}

TEST_F(HoverTest, PointerOffTheCanvasIsOutsideEveryArea) {
  Selection.SelectedMap.archiveFile.clear();
  BuildPreview(4000, 4000, 0, 800);
  struct Element {
    const char* name;
    double x, y;
  };
  for (const Element& e : {Element{"target", Selection.SelectedMap.x - 4.0, Selection.SelectedMap.y - 1.0},
                           Element{"command map", kTileX, kTileY}, Element{"preview tile", kPreviewX, kPreviewY},
                           Element{"category icon", 1220, 730}}) {
    PointAt(e.x, e.y);
    Frames(2);
    EXPECT_EQ(PreviewInteraction.HoverClaimed, 1) << e.name;
    // The pointer jumps off the canvas: the toolkit reports the leave, and no last move.
    plat::ScriptMouseLeave();
    Frames(1);
    EXPECT_EQ(PreviewInteraction.HoverClaimed, 0) << e.name;
    Click(1);
    Frames(1);
    EXPECT_EQ(DialogCount(), 0) << e.name;
    EXPECT_EQ(PreviewInteraction.PreviewEnlarged, 0) << e.name;
    EXPECT_EQ(Selection.CategoryFilter[0], 0) << e.name;
    EXPECT_FALSE(PreviewScene.TargetSprite->Hidden()) << e.name;
    EXPECT_EQ(PreviewInteraction.LaunchBlocked, 0) << e.name;
    EXPECT_FLOAT_EQ(PreviewScene.CategorySprites[0]->SpriteScaleX(), 20.0f) << e.name;
  }
}

TEST_F(HoverTest, TargetAtTheExtremesOfTheArenaNumbers) {
  Selection.SelectedMap.archiveFile.clear();
  struct Pin {
    int x, y;
  };
  for (const Pin pin : {Pin{INT_MIN, INT_MIN}, Pin{INT_MAX, INT_MAX}, Pin{INT_MIN, INT_MAX}, Pin{INT_MAX, 0},
                        Pin{0, INT_MIN}, Pin{INT_MIN + 1, INT_MAX - 1}}) {
    Selection.SelectedMap.x = pin.x;
    Selection.SelectedMap.y = pin.y;
    for (const double x : {0.0, 768.0, 1535.0}) {
      PointAt(x, 512);
      Click(1);
      Frames(2);
    }
    const std::string row = std::to_string(pin.x) + "," + std::to_string(pin.y);
    EXPECT_EQ(DialogCount(), 0) << row << ": the target is off the campaign map";
    // On the side the arena number says, far off the overlay.
    const plat::Vec3 at = PreviewScene.TargetSprite->Position();
    if (pin.x < 0) {
      EXPECT_LT(at.x, -1536) << row;
    }
    if (pin.x > 0) {
      EXPECT_GT(at.x, 1536) << row;
    }
    if (pin.y < 0) {
      EXPECT_GT(at.y, 1024) << row;
    }
    if (pin.y > 0) {
      EXPECT_LT(at.y, -1024) << row;
    }
  }
}
