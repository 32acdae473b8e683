/*
 * Builds one frame in the back buffer in up to three passes. With a map loaded, the orbit camera
 * draws it in the current render mode and CapturePreview copies the result for the preview tile.
 * The overlay pass then resets the camera and renders the sprites, and last the 2D pass runs the
 * hover handlers and texts. The passes share one camera, the wireframe setting and the back
 * buffer, so the copy must come before the overlay. While the preview is enlarged, the copy and
 * the overlay pass are skipped and the map stays on the canvas.
 */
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
#include "preview/setup.h"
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

// The mask needs both the high bit (down now) and the low bit (pressed since the last query); 1 -
// Rotation then swaps 0 and 1.
void PollPreviewKeys() {
  // Saturated: a Rotation of -2147483648 from the settings file has no 32-bit 1 - Rotation.
  if ((plat::GetAsyncKeyState(plat::VK_Space) & 0x8001) == 0x8001)
    Settings.Rotation = int(std::clamp<long long>(1LL - Settings.Rotation, INT_MIN, INT_MAX));
  // Keys 1 to 9 give zoom 1 to 9. The loop does not stop at a hit, so with 3 and 7 in one frame
  // the zoom ends at 7.
  for (int key = plat::VK_1; key <= plat::VK_1 + 8; ++key) {
    if (plat::KeyHits(key) > 0) PreviewInteraction.PreviewZoom = float(key - plat::VK_1 + 1);
  }
}

void OverlayPass() {
  HideIf(Scene.WorldPivot);
  ShowIf(PreviewScene.OverlayPivot);
  HideIf(Selection.PreviewMarkers);
  if (PreviewScene.SceneCamera) {
    PreviewScene.SceneCamera->SetViewport(0, 0, plat::KitWidth(), plat::KitHeight());
    PreviewScene.SceneCamera->SetRange(1.0f, 2.0f * float(plat::KitWidth()));
    PreviewScene.SceneCamera->SetZoom(1.0f);
    PreviewScene.SceneCamera->SetPosition(0, 0, 0);
    PreviewScene.SceneCamera->SetRotation(0, 0, 0);
  }
  // The wireframe and ghost modes leave wireframe on, which would draw the sprites as outlines.
  plat::SetWireframe(false);
  RenderScene();
}

void PlaceFixedSprites() {
  PlaceSprite(PreviewScene.PreviewTileSprite, 732, 722, 256, 256, 0, 0, 0, 1.0f);
  PlaceSprite(Scene.LevelshotSprite, 32, 32, 256, 256, 0, 0, 0, 1.0f);
  PlaceSprite(PreviewScene.LevelshotPinSprite, 140, 46, 32, 32, 0, 0, 0, 1.0f);
  PlaceSprite(PreviewScene.CampaignMapSprite, 0, 0, 1024, 1024, 0, 0, 0, 1.0f);
  PlaceSprite(PreviewScene.SidePanelSprite, 1024, 0, 512, 1024, 0, 0, 0, 1.0f);
}

}  // namespace

int RenderFrame() {
  // A claim lasts one frame; left set, it would keep the hover handlers below in their idle
  // branches.
  PreviewInteraction.HoverClaimed = 0;
  PreviewInteraction.EditArmed = 0;
  // The context stays current between frames; a frame that draws nothing leaves it be.
  if (Controls.MainCanvas && drawing) Controls.MainCanvas->MakeCurrent();
  PollPreviewKeys();
  if (Settings.Rotation != 0 || plat::MouseDown(2)) {
    PreviewInteraction.OrbitAngleX =
        overlay_math::TurnAngle(PreviewInteraction.OrbitAngleX, -PreviewInteraction.OrbitSpeedX);
    PreviewInteraction.OrbitAngleZ =
        overlay_math::TurnAngle(PreviewInteraction.OrbitAngleZ, PreviewInteraction.OrbitSpeedZ);
  }

  if (Selection.CurrentBSP) {
    ShowIf(Scene.WorldPivot);
    HideIf(PreviewScene.OverlayPivot);
    ShowIf(Selection.PreviewMarkers);
    OrbitCamera();
    if (Settings.CameraMode == 0) {
      RenderColouredMode();
    } else if (Settings.CameraMode == 1) {
      RenderWireframeMode();
    } else {
      RenderGhostMode();
    }
    CapturePreview();
  } else {
    RenderScene();
  }

  if (PreviewInteraction.PreviewEnlarged == 0) OverlayPass();
  PlaceFixedSprites();

  if (drawing) Begin2D();
  TargetMarker();
  EnsurePlaceholders();
  CommandMapHover();
  PreviewHover();
  CategoryPanel();
  // Drops clicks that no handler took; they would otherwise act in a later frame on whatever is
  // under the pointer by then.
  ForgetClicks();
  DrawOverlayTexts();
  if (drawing) End2D();
  return 0;
}

// The flag stops the scene renders and the tile copy, and DiscardDrawing drops what the handlers
// still draw in 2D. Both are put back afterwards, or later visible frames would stay undrawn.
void AdvanceUnseenFrame() {
  drawing = false;
  plat::DiscardDrawing(true);
  RenderFrame();
  plat::DiscardDrawing(false);
  drawing = true;
}

int OrbitCamera() {
  if (!PreviewScene.SceneCamera) return 0;
  // The 512 square matches the preview texture that CapturePreview fills; when enlarged, the map
  // gets the whole canvas instead.
  PreviewScene.SceneCamera->SetViewport(0, 0, 512, 512);
  if (PreviewInteraction.PreviewEnlarged == 1)
    PreviewScene.SceneCamera->SetViewport(0, 0, plat::KitWidth(), plat::KitHeight());
  if (!Selection.CurrentBSP) return 0;
  const TBSP& bsp = *Selection.CurrentBSP;
  const overlay_math::OrbitPose pose = overlay_math::OrbitCameraPose(
      bsp.BSP_MapSizeX, bsp.BSP_MapSizeY, bsp.BSP_Z1, bsp.BSP_Z2, PreviewInteraction.OrbitAngleX,
      PreviewInteraction.OrbitAngleZ, PreviewInteraction.OrbitHeightFactor);
  PreviewScene.SceneCamera->SetPosition(pose.x, pose.y, pose.z, true);
  // Fallback for a missing pivot: the distance to the world origin, where Setup3D puts the pivot,
  // so (3, 4, 12) gives 13.
  float distance = std::sqrt(pose.x * pose.x + pose.y * pose.y + pose.z * pose.z);
  if (Scene.WorldPivot) {
    PreviewScene.SceneCamera->PointAt(*Scene.WorldPivot, 0.0f);
    distance = plat::EntityDistance(*PreviewScene.SceneCamera, *Scene.WorldPivot);
  }
  PreviewScene.SceneCamera->SetRange(overlay_math::OrbitNear(distance), overlay_math::OrbitFar(distance));
  PreviewScene.SceneCamera->SetZoom(PreviewInteraction.PreviewZoom);
  return 0;
}

int RenderColouredMode() {
  if (PreviewScene.SceneCamera) PreviewScene.SceneCamera->SetClearColour(0, 0, 0);
  if (Selection.PreviewColoured) {
    Selection.PreviewColoured->Show();
    // Ghost mode leaves this mesh at alpha 0.1, so full opacity is set again here.
    Selection.PreviewColoured->SetAlpha(1.0f);
  }
  if (Selection.PreviewSolid) {
    Selection.PreviewSolid->Hide();
    Selection.PreviewSolid->SetAlpha(1.0f);
  }
  plat::SetWireframe(false);
  RenderScene();
  return 0;
}

int RenderWireframeMode() {
  if (PreviewScene.SceneCamera) PreviewScene.SceneCamera->SetClearColour(0, 0, 0);
  ShowIf(Selection.PreviewColoured);
  HideIf(Selection.PreviewSolid);
  plat::SetWireframe(true);
  RenderScene();
  return 0;
}

int RenderGhostMode() {
  if (PreviewScene.SceneCamera) PreviewScene.SceneCamera->SetClearColour(0, 0, 0);
  if (Selection.PreviewSolid) {
    if (Selection.PreviewColoured) {
      Selection.PreviewColoured->Hide();
      Selection.PreviewColoured->SetAlpha(0.1f);
    }
    Selection.PreviewSolid->SetColour(float(GhostTint[0]), float(GhostTint[1]), float(GhostTint[2]));
    Selection.PreviewSolid->SetBlend(plat::BLEND_ALPHA);
    Selection.PreviewSolid->Show();
    Selection.PreviewSolid->SetAlpha(0.1f);
  }
  HideIf(Selection.PreviewColoured);
  ShowIf(Selection.PreviewSolid);
  // The translucent, tinted solid over black, then its outlines over it, clearing only
  // depth between; the kit draws the translucent solid once for both, leaves the wireframe on.
  if (PreviewScene.SceneCamera) PreviewScene.SceneCamera->SetClearMode(true, false);
  if (drawing) plat::RenderWorldFilledThenOutlined();
  // Both clears go back on, or the next render would start over part of what this one left.
  if (PreviewScene.SceneCamera) PreviewScene.SceneCamera->SetClearMode(true, true);
  return 0;
}

int CapturePreview() {
  if (PreviewInteraction.PreviewEnlarged != 0) return 0;
  if (PreviewScene.PreviewTexture && drawing) plat::CopyBackBufferToTexture(PreviewScene.PreviewTexture, 0);
  // Set on each capture because the loader puts its own texture on the tile; this brings the
  // preview back once loading ends.
  if (PreviewScene.PreviewTileSprite) PreviewScene.PreviewTileSprite->SetTexture(PreviewScene.PreviewTexture, 0);
  return 0;
}

int EnsurePlaceholders() {
  // Checked in every frame, but a texture is built only while the slot is empty, so a slot emptied
  // later gets the placeholder again.
  if (!Selection.LevelshotTexture && Media.NopicPixmap) {
    Selection.LevelshotTexture = TextureFromLoadedPixmap(Media.NopicPixmap, 1);
    if (Scene.LevelshotSprite) Scene.LevelshotSprite->SetTexture(Selection.LevelshotTexture, 0);
  }
  if (!Selection.CommandmapTexture && Media.NopicPixmap) {
    Selection.CommandmapTexture = TextureFromLoadedPixmap(Media.NopicPixmap, 1);
    if (Scene.CommandmapSprite) Scene.CommandmapSprite->SetTexture(Selection.CommandmapTexture, 0);
  }
  return 0;
}
