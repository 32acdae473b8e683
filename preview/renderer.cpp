#include "preview/renderer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "geometry/bsp.h"
#include "geometry/textures.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "preview/categories.h"
#include "preview/hover.h"
#include "preview/overlay.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"
#include "preview/texts.h"

namespace {

// False during a frame that nobody can see: it runs every step but the renders of the scene
// and the copy into the preview tile, so that the next frame that is seen starts from the
// state it would have had.
bool drawing = true;

void RenderScene() {
  if (drawing) plat::RenderWorld();
}

void ShowIf(plat::Entity* e) {
  if (e) e->Show();
}
void HideIf(plat::Entity* e) {
  if (e) e->Hide();
}

// Reading a button's count resets it; the held state stays (the right button orbits).
void ForgetClicks() {
  for (int button = 1; button <= 3; ++button) (void)plat::MouseHits(button);
}

void PollPreviewKeys() {
  // Saturated: a Rotation of -2147483648 from the settings file has no 32-bit 1 - Rotation.
  if ((plat::GetAsyncKeyState(plat::VK_Space) & 0x8001) == 0x8001)
    Rotation = int(std::clamp<long long>(1LL - Rotation, INT_MIN, INT_MAX));
  for (int key = plat::VK_1; key <= plat::VK_1 + 8; ++key) {
    if (plat::KeyHits(key) > 0) PreviewZoom = float(key - plat::VK_1 + 1);
  }
}

void OverlayPass() {
  HideIf(WorldPivot);
  ShowIf(OverlayPivot);
  HideIf(PreviewMarkers);
  if (SceneCamera) {
    SceneCamera->SetViewport(0, 0, plat::KitWidth(), plat::KitHeight());
    SceneCamera->SetRange(1.0f, 2.0f * float(plat::KitWidth()));
    SceneCamera->SetZoom(1.0f);
    SceneCamera->SetPosition(0, 0, 0);
    SceneCamera->SetRotation(0, 0, 0);
  }
  plat::SetWireframe(false);
  RenderScene();
}

void PlaceFixedSprites() {
  PlaceSprite(PreviewTileSprite, 732, 722, 256, 256, 0, 0, 0, 1.0f);
  PlaceSprite(LevelshotSprite, 32, 32, 256, 256, 0, 0, 0, 1.0f);
  PlaceSprite(LevelshotPinSprite, 140, 46, 32, 32, 0, 0, 0, 1.0f);
  PlaceSprite(CampaignMapSprite, 0, 0, 1024, 1024, 0, 0, 0, 1.0f);
  PlaceSprite(SidePanelSprite, 1024, 0, 512, 1024, 0, 0, 0, 1.0f);
}

}  // namespace

int RenderFrame() {
  HoverClaimed = 0;
  EditArmed = 0;
  // The context stays current between frames; a frame that draws nothing leaves it be.
  if (MainCanvas && drawing) MainCanvas->MakeCurrent();
  PollPreviewKeys();
  if (Rotation != 0 || plat::MouseDown(2)) {
    OrbitAngleX = overlay_math::TurnAngle(OrbitAngleX, -OrbitSpeedX);
    OrbitAngleZ = overlay_math::TurnAngle(OrbitAngleZ, OrbitSpeedZ);
  }

  if (CurrentBSP) {
    ShowIf(WorldPivot);
    HideIf(OverlayPivot);
    ShowIf(PreviewMarkers);
    OrbitCamera();
    if (CameraMode == 0) {
      RenderColouredMode();
    } else if (CameraMode == 1) {
      RenderWireframeMode();
    } else {
      RenderGhostMode();
    }
    CapturePreview();
  } else {
    RenderScene();
  }

  if (PreviewEnlarged == 0) OverlayPass();
  PlaceFixedSprites();

  if (drawing) Begin2D();
  TargetMarker();
  EnsurePlaceholders();
  CommandMapHover();
  PreviewHover();
  CategoryPanel();
  ForgetClicks();
  DrawOverlayTexts();
  if (drawing) End2D();
  return 0;
}

int AdvanceUnseenFrame() {
  drawing = false;
  plat::DiscardDrawing(true);
  RenderFrame();
  plat::DiscardDrawing(false);
  drawing = true;
  return 0;
}

int OrbitCamera() {
  if (!SceneCamera) return 0;
  SceneCamera->SetViewport(0, 0, 512, 512);
  if (PreviewEnlarged == 1) SceneCamera->SetViewport(0, 0, plat::KitWidth(), plat::KitHeight());
  if (!CurrentBSP) return 0;
  const TBSP& bsp = *CurrentBSP;
  const overlay_math::OrbitPose pose = overlay_math::OrbitCameraPose(
      bsp.BSP_MapSizeX, bsp.BSP_MapSizeY, bsp.BSP_Z1, bsp.BSP_Z2, OrbitAngleX, OrbitAngleZ, OrbitHeightFactor);
  SceneCamera->SetPosition(pose.x, pose.y, pose.z, true);
  float distance = std::sqrt(pose.x * pose.x + pose.y * pose.y + pose.z * pose.z);
  if (WorldPivot) {
    SceneCamera->PointAt(*WorldPivot, 0.0f);
    distance = plat::EntityDistance(*SceneCamera, *WorldPivot);
  }
  SceneCamera->SetRange(overlay_math::OrbitNear(distance), overlay_math::OrbitFar(distance));
  SceneCamera->SetZoom(PreviewZoom);
  return 0;
}

int RenderColouredMode() {
  if (SceneCamera) SceneCamera->SetClearColour(0, 0, 0);
  if (PreviewColoured) {
    PreviewColoured->Show();
    PreviewColoured->SetAlpha(1.0f);
  }
  if (PreviewSolid) {
    PreviewSolid->Hide();
    PreviewSolid->SetAlpha(1.0f);
  }
  plat::SetWireframe(false);
  RenderScene();
  return 0;
}

int RenderWireframeMode() {
  if (SceneCamera) SceneCamera->SetClearColour(0, 0, 0);
  ShowIf(PreviewColoured);
  HideIf(PreviewSolid);
  plat::SetWireframe(true);
  RenderScene();
  return 0;
}

int RenderGhostMode() {
  if (SceneCamera) SceneCamera->SetClearColour(0, 0, 0);
  if (PreviewSolid) {
    if (PreviewColoured) {
      PreviewColoured->Hide();
      PreviewColoured->SetAlpha(0.1f);
    }
    PreviewSolid->SetColour(float(GhostTint[0]), float(GhostTint[1]), float(GhostTint[2]));
    PreviewSolid->SetBlend(plat::BLEND_ALPHA);
    PreviewSolid->Show();
    PreviewSolid->SetAlpha(0.1f);
  }
  HideIf(PreviewColoured);
  ShowIf(PreviewSolid);
  // The translucent, tinted solid over black, then its outlines over it, clearing only
  // depth between; the kit draws the translucent solid once for both, leaves the wireframe on.
  if (SceneCamera) SceneCamera->SetClearMode(true, false);
  if (drawing) plat::RenderWorldFilledThenOutlined();
  if (SceneCamera) SceneCamera->SetClearMode(true, true);
  return 0;
}

int CapturePreview() {
  if (PreviewEnlarged != 0) return 0;
  if (PreviewTexture && drawing) plat::CopyBackBufferToTexture(PreviewTexture, 0);
  if (PreviewTileSprite) PreviewTileSprite->SetTexture(PreviewTexture, 0);
  return 0;
}

int EnsurePlaceholders() {
  if (!LevelshotTexture && NopicPixmap) {
    LevelshotTexture = TextureFromPixmap(NopicPixmap, 1);
    if (LevelshotSprite) LevelshotSprite->SetTexture(LevelshotTexture, 0);
  }
  if (!CommandmapTexture && NopicPixmap) {
    CommandmapTexture = TextureFromPixmap(NopicPixmap, 1);
    if (CommandmapSprite) CommandmapSprite->SetTexture(CommandmapTexture, 0);
  }
  return 0;
}
