// The loader animation on the preview tile.
#include <gtest/gtest.h>

#include "preview/loader.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

// Drives the loader by calling LoaderFrame directly between normal frames and checks the state
// both share: the tile's texture and frame, the frame index and which scene nodes are hidden.
class LoaderTest : public PreviewTest {};

TEST_F(LoaderTest, OffChangesNothing) {
  BuildPreview(2000, 2000, 0, 400);
  Frames(1);
  const int index = LoaderFrameIndex;
  LoaderActive = 0;
  LoaderFrame();
  EXPECT_EQ(LoaderFrameIndex, index);
  EXPECT_EQ(PreviewTileSprite->GetTexture(), PreviewTexture);
  EXPECT_FALSE(PreviewSolid->Hidden());
}

TEST_F(LoaderTest, FramesCycleThroughTwelveAndHideTheMeshes) {
  BuildPreview(2000, 2000, 0, 400);
  // The normal frame after the loop picks the meshes by this mode; with 0 the coloured one must
  // come back.
  CameraMode = 0;
  Frames(1);
  LoaderActive = 1;
  // Normal frames leave the index alone, so it has to start at 0 for call % 12 to match.
  LoaderFrameIndex = 0;
  for (int call = 0; call < 13; ++call) {
    // Read before the call, because LoaderFrame shows this index and then advances it: call 11
    // shows 11 and wraps to 0.
    const int shown = LoaderFrameIndex;
    LoaderFrame();  // the hook the long loops call
    EXPECT_EQ(PreviewTileSprite->GetTexture(), LoaderTexture);
    EXPECT_EQ(PreviewTileSprite->TextureFrame(), call % 12) << call;
    EXPECT_EQ(shown, call % 12);
  }
  EXPECT_EQ(LoaderFrameIndex, 1) << "the 13th frame showed frame 0 again";
  EXPECT_TRUE(PreviewSolid->Hidden());
  EXPECT_TRUE(PreviewColoured->Hidden());
  EXPECT_TRUE(PreviewMarkers->Hidden());
  // the next frame shows the meshes as its mode wants and captures the tile again
  Frames(1);
  EXPECT_FALSE(PreviewColoured->Hidden());
  EXPECT_EQ(PreviewTileSprite->GetTexture(), PreviewTexture);
  EXPECT_EQ(LoaderFrameIndex, 1) << "never reset";
}

TEST_F(LoaderTest, FindsTheSceneAsTheLastFrameLeftIt) {
  BuildPreview(2000, 2000, 0, 400);
  LoaderActive = 1;
  Frames(1);
  LoaderFrame();
  EXPECT_FALSE(OverlayPivot->Hidden()) << "after a normal frame the overlay draws with the loader";
  PreviewEnlarged = 1;
  // Has to run before LoaderFrame, since this frame hides the overlay for the enlarged view.
  Frames(1);
  LoaderFrame();
  EXPECT_TRUE(OverlayPivot->Hidden()) << "while enlarged only the cleared canvas shows";
  PreviewEnlarged = 0;
}
