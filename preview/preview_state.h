#pragma once
// The preview view's own long-lived state: the scene objects, overlay sprites, media and the
// per-frame hover and edit flags. Created by Setup3D and LoadResources and kept for the run.
// Entities are owned by the scene kit's tree (raw pointers); the rest is shared.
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
// Virtual overlay units per canvas pixel, set by Setup3D.
extern float OverlayScaleX;
extern float OverlayScaleY;

// Scene set-up
extern plat::Camera* SceneCamera;
extern plat::Light* SceneLight;
extern plat::Pivot* OverlayPivot;  // child of SceneCamera: parents every overlay sprite
extern TexturePtr PreviewTexture;  // 512 x 512, mirrored vertically
extern TexturePtr SplashTexture;
extern SoundPtr StartSound;
extern ChannelPtr StartChannel;

extern plat::Sprite* CampaignMapSprite;
extern plat::Sprite* SidePanelSprite;
extern plat::Sprite* PreviewTileSprite;
extern plat::Sprite* LevelshotPinSprite;
extern plat::Sprite* CommandmapPinSprite;
extern plat::Sprite* TargetSprite;
extern std::array<plat::Sprite*, kCategoryCount> CategorySprites;

// Media
extern SoundPtr FilterSound;
extern SoundPtr SwitchSound;
extern SoundPtr ChangeSound;
extern SoundPtr PickupSound;
extern ChannelPtr FilterChannel;
extern ChannelPtr SwitchChannel;
extern ChannelPtr ChangeChannel;
extern ChannelPtr PickupChannel;
extern plat::ImageFontRef TitleFont;
extern plat::ImageFontRef TextFont;
extern TexturePtr LoaderTexture;
extern ImagePtr CampaignMapPixmap;
extern ImagePtr SidePanelPixmap;
extern ImagePtr TargetPixmap;
extern ImagePtr PinPixmap;
extern TexturePtr CategoryIconsTexture;

// Frame renderer
extern float PreviewZoom;
extern float OrbitAngleX;
extern float OrbitAngleZ;
extern float OrbitSpeedX;
extern float OrbitSpeedZ;
extern float OrbitHeightFactor;

// Per-frame pointer sharing and the hover/edit state
extern int HoverClaimed;
extern int EditArmed;
extern int LaunchBlocked;
extern int PreviewEnlarged;
extern int TargetSoundLatch;
extern plat::Sprite* CommandmapSoundLatch;
extern plat::Sprite* PreviewSoundLatch;
extern int CommandmapHalfSize;  // canvas pixels, as the previous frame left it
extern plat::Sprite* LastSoundedIcon;

// Loader animation
extern int LoaderActive;
extern int LoaderFrameIndex;

// Restores the frame renderer's, the hover and edit and the loader's state to their start
// values. The view that Setup3D and LoadResources build once for the run stays: the scene
// objects, sprites, media and channels, and the overlay scales.
void ResetPreviewState();
