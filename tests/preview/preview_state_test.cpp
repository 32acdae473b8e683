// The preview's reset: the frame renderer's, the hover and edit and the loader's state back
// to what the process started with; the view that set-up built left in place.
#include "preview/preview_state.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Each T gets one static buffer, so repeated calls return the same non-null address and a pointer
// can be compared before and after the reset. No T is ever constructed there: the result may be
// stored and compared, but not dereferenced or freed.
template <class T>
T* Placeholder() {
  alignas(16) static char storage[16];
  return reinterpret_cast<T*>(storage);
}

// Turns the PreviewInteraction fields into text, so that one comparison covers them all and a
// mismatch prints the values. The three sprite latches count only as null or set. A field added to
// the state goes unnoticed by the test until it is listed here.
QStringList Snapshot() {
  return {
      QStringLiteral("zoom=%1 orbit=%2 %3 speed=%4 %5 height=%6")
          .arg(PreviewInteraction.PreviewZoom)
          .arg(PreviewInteraction.OrbitAngleX)
          .arg(PreviewInteraction.OrbitAngleZ)
          .arg(PreviewInteraction.OrbitSpeedX)
          .arg(PreviewInteraction.OrbitSpeedZ)
          .arg(PreviewInteraction.OrbitHeightFactor),
      QStringLiteral("flags=%1 %2 %3 %4 %5")
          .arg(PreviewInteraction.HoverClaimed)
          .arg(PreviewInteraction.EditArmed)
          .arg(PreviewInteraction.LaunchBlocked)
          .arg(PreviewInteraction.PreviewEnlarged)
          .arg(PreviewInteraction.TargetSoundLatch),
      QStringLiteral("latches=%1 %2 %3 half=%4")
          .arg(PreviewInteraction.CommandmapSoundLatch != nullptr)
          .arg(PreviewInteraction.PreviewSoundLatch != nullptr)
          .arg(PreviewInteraction.LastSoundedIcon != nullptr)
          .arg(PreviewInteraction.CommandmapHalfSize),
      QStringLiteral("loader=%1 %2").arg(PreviewInteraction.LoaderActive).arg(PreviewInteraction.LoaderFrameIndex),
  };
}

TEST(PreviewState, ResetRestoresTheStartValuesAndKeepsTheView) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();

  // Every field that Snapshot lists must get a value other than its start value, or the reset
  // could skip it and still pass.
  PreviewInteraction.PreviewZoom = PreviewInteraction.OrbitAngleX = PreviewInteraction.OrbitAngleZ =
      PreviewInteraction.OrbitSpeedX = PreviewInteraction.OrbitSpeedZ = PreviewInteraction.OrbitHeightFactor = 3.5f;
  PreviewInteraction.HoverClaimed = PreviewInteraction.EditArmed = PreviewInteraction.LaunchBlocked =
      PreviewInteraction.PreviewEnlarged = PreviewInteraction.TargetSoundLatch = 1;
  PreviewInteraction.CommandmapSoundLatch = PreviewInteraction.PreviewSoundLatch = PreviewInteraction.LastSoundedIcon =
      Placeholder<plat::Sprite>();
  PreviewInteraction.CommandmapHalfSize = 90;
  PreviewInteraction.LoaderActive = 1;
  PreviewInteraction.LoaderFrameIndex = 11;
  PreviewScene.OverlayScaleX = PreviewScene.OverlayScaleY = 1.28f;
  PreviewScene.SceneCamera = Placeholder<plat::Camera>();
  PreviewScene.CategorySprites[kCategoryCount - 1] = PreviewScene.TargetSprite = Placeholder<plat::Sprite>();

  // Without this check the test would also pass if the writes above had changed nothing in the
  // snapshot.
  ASSERT_NE(Snapshot(), start);
  ResetPreviewState();
  EXPECT_EQ(Snapshot(), start);
  // PreviewScene is outside the snapshot, so what the reset must leave alone is compared field by
  // field.
  EXPECT_FLOAT_EQ(PreviewScene.OverlayScaleX, 1.28f);
  EXPECT_FLOAT_EQ(PreviewScene.OverlayScaleY, 1.28f);
  EXPECT_EQ(PreviewScene.SceneCamera, Placeholder<plat::Camera>());
  EXPECT_EQ(PreviewScene.TargetSprite, Placeholder<plat::Sprite>());
  EXPECT_EQ(PreviewScene.CategorySprites[kCategoryCount - 1], Placeholder<plat::Sprite>());

  // These globals outlive the test and the reset does not touch them, so the fake pointers are
  // taken out by hand.
  PreviewScene.OverlayScaleX = PreviewScene.OverlayScaleY = 0.0f;
  PreviewScene.SceneCamera = nullptr;
  PreviewScene.CategorySprites[kCategoryCount - 1] = PreviewScene.TargetSprite = nullptr;
}

}  // namespace
