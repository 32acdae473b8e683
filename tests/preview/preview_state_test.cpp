// The preview's reset: the frame renderer's, the hover and edit and the loader's state back
// to what the process started with; the view that set-up built left in place.
#include "preview/preview_state.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

template <class T>
T* Placeholder() {
  alignas(16) static char storage[16];
  return reinterpret_cast<T*>(storage);
}

QStringList Snapshot() {
  return {
      QStringLiteral("zoom=%1 orbit=%2 %3 speed=%4 %5 height=%6")
          .arg(PreviewZoom)
          .arg(OrbitAngleX)
          .arg(OrbitAngleZ)
          .arg(OrbitSpeedX)
          .arg(OrbitSpeedZ)
          .arg(OrbitHeightFactor),
      QStringLiteral("flags=%1 %2 %3 %4 %5")
          .arg(HoverClaimed)
          .arg(EditArmed)
          .arg(LaunchBlocked)
          .arg(PreviewEnlarged)
          .arg(TargetSoundLatch),
      QStringLiteral("latches=%1 %2 %3 half=%4")
          .arg(CommandmapSoundLatch != nullptr)
          .arg(PreviewSoundLatch != nullptr)
          .arg(LastSoundedIcon != nullptr)
          .arg(CommandmapHalfSize),
      QStringLiteral("loader=%1 %2").arg(LoaderActive).arg(LoaderFrameIndex),
  };
}

TEST(PreviewState, ResetRestoresTheStartValuesAndKeepsTheView) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();

  PreviewZoom = OrbitAngleX = OrbitAngleZ = OrbitSpeedX = OrbitSpeedZ = OrbitHeightFactor = 3.5f;
  HoverClaimed = EditArmed = LaunchBlocked = PreviewEnlarged = TargetSoundLatch = 1;
  CommandmapSoundLatch = PreviewSoundLatch = LastSoundedIcon = Placeholder<plat::Sprite>();
  CommandmapHalfSize = 90;
  LoaderActive = 1;
  LoaderFrameIndex = 11;
  OverlayScaleX = OverlayScaleY = 1.28f;
  SceneCamera = Placeholder<plat::Camera>();
  CategorySprites[kCategoryCount - 1] = TargetSprite = Placeholder<plat::Sprite>();

  ASSERT_NE(Snapshot(), start);
  ResetPreviewState();
  EXPECT_EQ(Snapshot(), start);
  EXPECT_FLOAT_EQ(OverlayScaleX, 1.28f);
  EXPECT_FLOAT_EQ(OverlayScaleY, 1.28f);
  EXPECT_EQ(SceneCamera, Placeholder<plat::Camera>());
  EXPECT_EQ(TargetSprite, Placeholder<plat::Sprite>());
  EXPECT_EQ(CategorySprites[kCategoryCount - 1], Placeholder<plat::Sprite>());

  OverlayScaleX = OverlayScaleY = 0.0f;
  SceneCamera = nullptr;
  CategorySprites[kCategoryCount - 1] = TargetSprite = nullptr;
}

}  // namespace
