/*
 * Hit-tests the launch target, the command-map tile and the preview tile against the pointer,
 * draws their hover labels and outlines, and turns clicks into a launch, an enlarged preview or
 * another render mode. The handlers share PreviewInteraction: once one sets HoverClaimed, the
 * later ones take their idle branch, so the call order decides who wins. RenderFrame clears the
 * claim and calls them after the sprites are rendered. Hit tests therefore use the last placement,
 * and a sprite moved here shows in the next frame, while an outline shows in this one.
 */
#include "preview/hover.h"

#include <cmath>

#include "launch/launch.h"
#include "platform/input/keys.h"
#include "preview/overlay.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"

namespace {

bool Playing(const ChannelPtr& channel) { return channel && channel->Playing(); }

plat::ProjectedPoint ProjectedCentre(const plat::Sprite* sprite) {
  if (!PreviewScene.SceneCamera || !sprite) return {};
  return PreviewScene.SceneCamera->Project(*sprite);
}

// A rectangle's border only: texturing off and polygons as lines while it is drawn.
void Outline(int r, int g, int b, float x, float y, float w, float h) {
  plat::gl::Disable(plat::gl::Capability::Texture2D);
  plat::gl::PolygonMode(plat::gl::Polygon::Line);
  // The colour stays set afterwards, so PreviewHover sets white before drawing its text.
  plat::SetColour(r, g, b);
  plat::DrawRect(x, y, w, h);
  plat::gl::PolygonMode(plat::gl::Polygon::Fill);
  plat::gl::Enable(plat::gl::Capability::Texture2D);
}

}  // namespace

void TargetMarker() {
  if (!PreviewScene.TargetSprite) return;
  const int pinX = overlay_math::PinCoordinate(Selection.SelectedMap.x);
  const int pinY = overlay_math::PinCoordinate(Selection.SelectedMap.y);
  const plat::ProjectedPoint centre = ProjectedCentre(PreviewScene.TargetSprite);
  const float pulse = overlay_math::TargetPulse(Animation.PulseAngle);
  const bool inside = plat::PointerOnCanvas() &&
                      overlay_math::InsideTargetArea(centre.x, centre.y, PreviewScene.OverlayScaleX,
                                                     PreviewScene.OverlayScaleY, plat::MouseX(), plat::MouseY());
  if (inside && PreviewInteraction.HoverClaimed == 0) {
    PreviewInteraction.HoverClaimed = 1;
    PreviewScene.TargetSprite->SetColour(0, 255, 0);
    if (PreviewInteraction.PreviewEnlarged == 0) {
      const QString text = QStringLiteral("Launch ") + Selection.SelectedMap.title;
      plat::gl::Disable(plat::gl::Capability::Texture2D);
      plat::SetColour(32, 32, 32);
      // The text width is used undivided, while the offsets are converted from virtual units: a
      // text 200 wide gets a box of 220, and at 2 units per pixel it starts 4 pixels inside the
      // left edge.
      plat::DrawRect(float(pinX + 32) / PreviewScene.OverlayScaleX, float(pinY - 18) / PreviewScene.OverlayScaleY,
                     float(1.1 * plat::TextWidth(text)), 32.0f / PreviewScene.OverlayScaleX);
      plat::gl::Enable(plat::gl::Capability::Texture2D);
      plat::SetColour(255, 255, 255);
      plat::DrawText(text, float(pinX + 40) / PreviewScene.OverlayScaleX,
                     float(pinY - 14) / PreviewScene.OverlayScaleY);
      // The latch limits the sound to one start per hover. While the channel is still busy the
      // latch stays open, so the sound starts once the channel falls idle.
      if (!Playing(PreviewMedia.PickupChannel) && PreviewInteraction.TargetSoundLatch == 0) {
        PreviewMedia.PickupChannel = plat::PlaySound(PreviewMedia.PickupSound);
        PreviewInteraction.TargetSoundLatch = 1;
      }
    }
    // MouseHits comes first, so the click is used up even when launching is blocked. LaunchBlocked
    // still holds what CommandMapHover set in the previous frame, so a target reached straight
    // from the enlarged tile cannot launch until the next frame.
    if (plat::MouseHits(1) > 0 && PreviewInteraction.LaunchBlocked == 0) LaunchGame();
  } else {
    PreviewScene.TargetSprite->SetColour(255, 255, 255);
    PreviewInteraction.TargetSoundLatch = 0;
  }
  // Placed after the hit test; the pulse scales it about its own centre, so the tested point does
  // not wander. A pin at (500, 300) gives the box from (472, 275) to (520, 323), centred on (496,
  // 299).
  PlaceSprite(PreviewScene.TargetSprite, pinX - 28, pinY - 25, 48, 48, 0, 0, 0, pulse);
}

void CommandMapHover() {
  if (!Scene.CommandmapSprite) return;
  const plat::ProjectedPoint centre = ProjectedCentre(Scene.CommandmapSprite);
  const int cx = int(std::trunc(centre.x));
  const int cy = int(std::trunc(centre.y));
  const bool inside =
      plat::PointerOnCanvas() &&
      overlay_math::InsideCommandMapArea(cx, cy, PreviewInteraction.CommandmapHalfSize, PreviewScene.OverlayScaleX,
                                         PreviewScene.OverlayScaleY, plat::KitHeight(), plat::MouseX(), plat::MouseY());
  if (inside && PreviewInteraction.HoverClaimed == 0) {
    PreviewInteraction.HoverClaimed = 1;
    if (PreviewScene.TargetSprite) PreviewScene.TargetSprite->Hide();
    PlaceSprite(Scene.CommandmapSprite, 32, 32, 956, 956, 0, 0, 0, 1.0f);
    PlaceSprite(PreviewScene.CommandmapPinSprite, 489, 38, 32, 32, 0, 0, 0, 1.0f);
    // Widens the hit area for the next frame along with the tile, so the pointer can move across
    // it without the tile shrinking: at 2 units per pixel the half size goes from 64 to 256.
    PreviewInteraction.CommandmapHalfSize = int(std::trunc(512.0f / PreviewScene.OverlayScaleX));
    if (PreviewInteraction.PreviewEnlarged == 0) {
      Outline(32, 32, 32, 32.0f / PreviewScene.OverlayScaleX, 31.0f / PreviewScene.OverlayScaleX,
              956.0f / PreviewScene.OverlayScaleX, 956.0f / PreviewScene.OverlayScaleX);
    }
    if (!Playing(PreviewMedia.FilterChannel) && PreviewInteraction.CommandmapSoundLatch == nullptr) {
      PreviewMedia.FilterChannel = plat::PlaySound(PreviewMedia.FilterSound);
      PreviewInteraction.CommandmapSoundLatch = Scene.CommandmapSprite;
    }
    PreviewInteraction.LaunchBlocked = 1;
  } else {
    if (PreviewScene.TargetSprite) PreviewScene.TargetSprite->Show();
    PlaceSprite(Scene.CommandmapSprite, 732, 32, 256, 256, 0, 0, 0, 1.0f);
    PlaceSprite(PreviewScene.CommandmapPinSprite, 843, 38, 32, 32, 0, 0, 0, 1.0f);
    PreviewInteraction.CommandmapHalfSize = int(std::trunc(128.0f / PreviewScene.OverlayScaleX));
    if (PreviewInteraction.PreviewEnlarged == 0) {
      Outline(32, 32, 32, 732.0f / PreviewScene.OverlayScaleX, 31.0f / PreviewScene.OverlayScaleX,
              256.0f / PreviewScene.OverlayScaleX, 256.0f / PreviewScene.OverlayScaleX);
    }
    PreviewInteraction.CommandmapSoundLatch = nullptr;
    PreviewInteraction.LaunchBlocked = 0;
  }
}

void PreviewHover() {
  if (!PreviewScene.PreviewTileSprite) return;
  const plat::ProjectedPoint centre = ProjectedCentre(PreviewScene.PreviewTileSprite);
  const int cx = int(std::trunc(centre.x));
  const int cy = int(std::trunc(centre.y));
  // Without geometry nothing is enlarged or returned, and the enlarged flag and sound latch keep
  // their values.
  if (!Selection.CurrentBSP) return;
  const bool inside = plat::PointerOnCanvas() &&
                      overlay_math::InsidePreviewArea(cx, cy, PreviewScene.OverlayScaleX, PreviewScene.OverlayScaleY,
                                                      plat::KitHeight(), plat::MouseX(), plat::MouseY());
  if (inside && PreviewInteraction.PreviewEnlarged == 0 && PreviewInteraction.HoverClaimed == 0) {
    PreviewInteraction.HoverClaimed = 1;
    // Reading the count resets it, so the enlarged block below does not see the same click and
    // undo this at once.
    if (plat::MouseHits(1) > 0) PreviewInteraction.PreviewEnlarged = 1;
    Outline(0, 255, 0, 732.0f / PreviewScene.OverlayScaleX, 721.0f / PreviewScene.OverlayScaleX,
            256.0f / PreviewScene.OverlayScaleX, 256.0f / PreviewScene.OverlayScaleX);
    plat::SetColour(255, 255, 255);
    plat::DrawText(QStringLiteral("Click to enlarge"), 760.0f / PreviewScene.OverlayScaleX,
                   729.0f / PreviewScene.OverlayScaleY);
    if (!Playing(PreviewMedia.FilterChannel) && PreviewInteraction.PreviewSoundLatch == nullptr) {
      PreviewMedia.FilterChannel = plat::PlaySound(PreviewMedia.FilterSound);
      PreviewInteraction.PreviewSoundLatch = PreviewScene.PreviewTileSprite;
    }
  } else {
    PreviewInteraction.PreviewSoundLatch = nullptr;
  }
  if (PreviewInteraction.PreviewEnlarged == 1) {
    if (plat::MouseHits(1) > 0) {
      PreviewInteraction.PreviewEnlarged = 0;
      if (!Playing(PreviewMedia.FilterChannel)) PreviewMedia.FilterChannel = plat::PlaySound(PreviewMedia.FilterSound);
    }
    if (plat::MouseHits(2) > 0) {
      // Widened so that a stored 2147483647 can be stepped: 2147483648 % 3 gives 2. A stored -5
      // goes to -1, which is drawn in ghost mode, and then to 0.
      Settings.CameraMode = int((static_cast<long long>(Settings.CameraMode) + 1) % 3);
      if (!Playing(PreviewMedia.FilterChannel)) PreviewMedia.FilterChannel = plat::PlaySound(PreviewMedia.FilterSound);
    }
  }
}
