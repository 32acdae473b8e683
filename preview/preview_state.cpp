/*
 * Defines the state that the set-up, frame and text code of the preview share, with the values it
 * has before Setup3D and LoadResources fill it. Pointers start null, which the renderer tests
 * before it uses the camera or a sprite. The overlay scales start at 0 and are divisors in
 * DrawOverlayTexts, so Setup3D has to run before the first frame.
 */
#include "preview/preview_state.h"

const std::array<int, 3> GhostTint{128, 144, 160};
const std::array<int, 3> IconLitColour{255, 255, 255};
const std::array<int, 3> IconActiveColour{0, 255, 0};
const std::array<int, 3> IconDimColour{64, 64, 64};
float OverlayScaleX = 0.0f;
float OverlayScaleY = 0.0f;

plat::Camera* SceneCamera = nullptr;
plat::Light* SceneLight = nullptr;
plat::Pivot* OverlayPivot = nullptr;
TexturePtr PreviewTexture;
TexturePtr SplashTexture;
SoundPtr StartSound;
ChannelPtr StartChannel;

plat::Sprite* CampaignMapSprite = nullptr;
plat::Sprite* SidePanelSprite = nullptr;
plat::Sprite* PreviewTileSprite = nullptr;
plat::Sprite* LevelshotPinSprite = nullptr;
plat::Sprite* CommandmapPinSprite = nullptr;
plat::Sprite* TargetSprite = nullptr;
// The empty braces make each slot null until MakeCategorySprites fills it at index 5 * row +
// column.
std::array<plat::Sprite*, kCategoryCount> CategorySprites{};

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

float PreviewZoom = 1.0f;
float OrbitAngleX = 0.0f;
float OrbitAngleZ = 0.0f;
// RenderFrame applies this step once per frame, so the turning speed follows the frame rate.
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
int CommandmapHalfSize = 0;
plat::Sprite* LastSoundedIcon = nullptr;

int LoaderActive = 0;
int LoaderFrameIndex = 0;

// The values repeat the initialisers above, so a changed default has to be changed in both places.
// The sprite pointers among them are mere references: nulling them frees nothing.
void ResetPreviewState() {
  PreviewZoom = 1.0f;
  OrbitAngleX = 0.0f;
  OrbitAngleZ = 0.0f;
  OrbitSpeedX = 0.25f;
  OrbitSpeedZ = 0.25f;
  OrbitHeightFactor = 1.0f;

  HoverClaimed = 0;
  EditArmed = 0;
  LaunchBlocked = 0;
  PreviewEnlarged = 0;
  TargetSoundLatch = 0;
  CommandmapSoundLatch = nullptr;
  PreviewSoundLatch = nullptr;
  CommandmapHalfSize = 0;
  LastSoundedIcon = nullptr;

  LoaderActive = 0;
  LoaderFrameIndex = 0;
}
