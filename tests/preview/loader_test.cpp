// The loader animation on the preview tile.
#include <gtest/gtest.h>

#include "preview/loader.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

// The tests call LoaderFrame directly between ordinary frames, which is how it runs inside a long
// loop: it works on whatever state the last frame left.
class LoaderTest : public PreviewTest {};

TEST_F(LoaderTest, OffChangesNothing) {
  BuildPreview(2000, 2000, 0, 400);
  Frames(1);
  // Compared with its earlier value instead of 0, since the index is never reset.
  const int index = PreviewInteraction.LoaderFrameIndex;
  PreviewInteraction.LoaderActive = 0;
  LoaderFrame();
  EXPECT_EQ(PreviewInteraction.LoaderFrameIndex, index);
  EXPECT_EQ(PreviewScene.PreviewTileSprite->GetTexture(), PreviewScene.PreviewTexture);
  EXPECT_FALSE(Selection.PreviewSolid->Hidden());
}

TEST_F(LoaderTest, FramesCycleThroughTwelveAndHideTheMeshes) {
  BuildPreview(2000, 2000, 0, 400);
  // Mode 0 shows the coloured mesh, which the check after the loop relies on.
  Settings.CameraMode = 0;
  Frames(1);
  PreviewInteraction.LoaderActive = 1;
  PreviewInteraction.LoaderFrameIndex = 0;
  // One call more than there are frames: call 12 wraps to frame 0 and leaves the index at 1.
  for (int call = 0; call < 13; ++call) {
    // The index names the frame the coming call will show; the call advances it afterwards.
    const int shown = PreviewInteraction.LoaderFrameIndex;
    LoaderFrame();  // the hook the long loops call
    EXPECT_EQ(PreviewScene.PreviewTileSprite->GetTexture(), PreviewMedia.LoaderTexture);
    EXPECT_EQ(PreviewScene.PreviewTileSprite->TextureFrame(), call % 12) << call;
    EXPECT_EQ(shown, call % 12);
  }
  EXPECT_EQ(PreviewInteraction.LoaderFrameIndex, 1) << "the 13th frame showed frame 0 again";
  EXPECT_TRUE(Selection.PreviewSolid->Hidden());
  EXPECT_TRUE(Selection.PreviewColoured->Hidden());
  EXPECT_TRUE(Selection.PreviewMarkers->Hidden());
  // the next frame shows the meshes as its mode wants and captures the tile again
  Frames(1);
  EXPECT_FALSE(Selection.PreviewColoured->Hidden());
  EXPECT_EQ(PreviewScene.PreviewTileSprite->GetTexture(), PreviewScene.PreviewTexture);
  EXPECT_EQ(PreviewInteraction.LoaderFrameIndex, 1) << "never reset";
}

TEST_F(LoaderTest, FindsTheSceneAsTheLastFrameLeftIt) {
  BuildPreview(2000, 2000, 0, 400);
  PreviewInteraction.LoaderActive = 1;
  Frames(1);
  LoaderFrame();
  EXPECT_FALSE(PreviewScene.OverlayPivot->Hidden()) << "after a normal frame the overlay draws with the loader";
  PreviewInteraction.PreviewEnlarged = 1;
  Frames(1);
  // LoaderFrame leaves the overlay's visibility alone, so the result depends on the ordinary frame
  // run just before it.
  LoaderFrame();
  EXPECT_TRUE(PreviewScene.OverlayPivot->Hidden()) << "while enlarged only the cleared canvas shows";
  PreviewInteraction.PreviewEnlarged = 0;
}
