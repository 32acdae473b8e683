/*
 * Applies the placements computed by overlay_math to sprites, using the scales that Setup3D stores
 * beforehand, and sets the pixel projection for 2D drawing.
 */
#include "preview/overlay.h"

#include "base/state.h"
#include "platform/draw2d/draw2d.h"
#include "platform/scene/scene.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"

int PlaceSprite(plat::Sprite* sprite, int x, int y, int w, int h, float dx, float dy, float dz, float s) {
  // Callers rely on this to pass sprites that may be null.
  if (!sprite) return 0;
  const int W = overlay_math::ExtentW(plat::KitWidth(), PreviewScene.OverlayScaleX);
  const int H = overlay_math::ExtentH(plat::KitHeight(), PreviewScene.OverlayScaleY);
  const overlay_math::SpritePlacement p = overlay_math::PlaceSpriteMath(W, H, x, y, w, h, dx, dy, dz, s);
  sprite->SetPosition(p.x, p.y, p.z);
  sprite->SetSpriteScale(p.scaleX, p.scaleY);
  return 0;
}

int Begin2D() {
  plat::SwitchTo2D();
  plat::gl::Disable(plat::gl::Capability::CullFace);
  plat::gl::MatrixModeProjection();
  plat::gl::LoadIdentity();
  // Passing the height as bottom and 0 as top makes y run downwards.
  plat::gl::Ortho(0, plat::GraphicsWidth(), plat::GraphicsHeight(), 0, -1, 1);
  return 0;
}

int End2D() {
  plat::SwitchFrom2D();
  return 0;
}
