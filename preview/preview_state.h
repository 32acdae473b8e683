#pragma once
// The preview view's own state: the scene objects, overlay sprites and media that Setup3D and
// LoadResources build once for the run, and the frame renderer's, the hover and edit and the
// loader's state, which a run changes. Entities are owned by the scene kit's tree (raw
// pointers); the rest is shared.
#include <array>

#include "base/state.h"
#include "platform/audio/audio.h"
#include "platform/draw2d/draw2d.h"
#include "platform/image/image.h"
#include "platform/scene/scene.h"

extern const std::array<int, 3> GhostTint;  // red, green, blue
extern const std::array<int, 3> IconLitColour;
extern const std::array<int, 3> IconActiveColour;
extern const std::array<int, 3> IconDimColour;

// Built by Setup3D and LoadResources, kept for the run.
struct TPreviewScene {
  // Virtual overlay units per canvas pixel.
  float OverlayScaleX = 0.0f;
  float OverlayScaleY = 0.0f;
  plat::Camera* SceneCamera = nullptr;
  plat::Light* SceneLight = nullptr;
  plat::Pivot* OverlayPivot = nullptr;  // child of SceneCamera: parents every overlay sprite
  TexturePtr PreviewTexture;            // 512 x 512, mirrored vertically
  TexturePtr SplashTexture;
  plat::Sprite* CampaignMapSprite = nullptr;
  plat::Sprite* SidePanelSprite = nullptr;
  plat::Sprite* PreviewTileSprite = nullptr;
  plat::Sprite* LevelshotPinSprite = nullptr;
  plat::Sprite* CommandmapPinSprite = nullptr;
  plat::Sprite* TargetSprite = nullptr;
  std::array<plat::Sprite*, kCategoryCount> CategorySprites{};
};
extern TPreviewScene PreviewScene;

// Loaded by Setup3D and LoadResources, kept for the run.
struct TPreviewMedia {
  SoundPtr StartSound;
  ChannelPtr StartChannel;
  SoundPtr FilterSound;
  SoundPtr SwitchSound;
  SoundPtr ChangeSound;
  SoundPtr PickupSound;
  ChannelPtr FilterChannel;
  ChannelPtr SwitchChannel;
  ChannelPtr ChangeChannel;
  ChannelPtr PickupChannel;
  plat::ImageFontRef TitleFont;
  plat::ImageFontRef TextFont;
  TexturePtr LoaderTexture;
  ImagePtr CampaignMapPixmap;
  ImagePtr SidePanelPixmap;
  ImagePtr TargetPixmap;
  ImagePtr PinPixmap;
  TexturePtr CategoryIconsTexture;
};
extern TPreviewMedia PreviewMedia;

// What the user does with the preview: the frame renderer's camera, the per-frame pointer
// sharing and the hover and edit state, and the loader animation.
struct TPreviewInteraction {
  float PreviewZoom = 1.0f;
  float OrbitAngleX = 0.0f;
  float OrbitAngleZ = 0.0f;
  float OrbitSpeedX = 0.25f;
  float OrbitSpeedZ = 0.25f;
  float OrbitHeightFactor = 1.0f;

  int HoverClaimed = 0;
  int EditArmed = 0;
  int LaunchBlocked = 0;
  int PreviewEnlarged = 0;
  int TargetSoundLatch = 0;
  plat::Sprite* CommandmapSoundLatch = nullptr;
  plat::Sprite* PreviewSoundLatch = nullptr;
  int CommandmapHalfSize = 0;  // canvas pixels, as the previous frame left it
  plat::Sprite* LastSoundedIcon = nullptr;

  int LoaderActive = 0;
  int LoaderFrameIndex = 0;
};
extern TPreviewInteraction PreviewInteraction;

// Restores PreviewInteraction to its start values. PreviewScene and PreviewMedia, which Setup3D
// and LoadResources build once for the run, stay.
void ResetPreviewState();
