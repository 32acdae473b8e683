/*
 * Handles the pointer for the launch target, the command-map tile and the preview tile. Each
 * function projects its sprite's centre to canvas pixels, tests the pointer against an area around
 * it, and either claims HoverClaimed or returns to its resting look. Nothing here resets
 * HoverClaimed, so it must be 0 before the first of them runs in a frame. The sound latches limit
 * a hover to one sound per entry. CommandMapHover also sets LaunchBlocked, which TargetMarker
 * reads before it launches.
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
  if (!SceneCamera || !sprite) return {};
  return SceneCamera->Project(*sprite);
}

// A rectangle's border only: texturing off and polygons as lines while it is drawn.
void Outline(int r, int g, int b, float x, float y, float w, float h) {
  plat::gl::Disable(plat::gl::Capability::Texture2D);
  plat::gl::PolygonMode(plat::gl::Polygon::Line);
  plat::SetColour(r, g, b);
  plat::DrawRect(x, y, w, h);
  // Polygon mode and texturing are global state: left as they were, later rectangles and texts
  // would come out as untextured outlines.
  plat::gl::PolygonMode(plat::gl::Polygon::Fill);
  plat::gl::Enable(plat::gl::Capability::Texture2D);
}

}  // namespace

void TargetMarker() {
  if (!TargetSprite) return;
  const int pinX = overlay_math::PinCoordinate(SelectedMap.x);
  const int pinY = overlay_math::PinCoordinate(SelectedMap.y);
  // The sprite is placed at the end of this function, so the hit test uses the position left by
  // the previous placement.
  const plat::ProjectedPoint centre = ProjectedCentre(TargetSprite);
  const float pulse = overlay_math::TargetPulse(PulseAngle);
  const bool inside =
      plat::PointerOnCanvas() &&
      overlay_math::InsideTargetArea(centre.x, centre.y, OverlayScaleX, OverlayScaleY, plat::MouseX(), plat::MouseY());
  // A pointer claimed by another element takes the other branch too, which clears the highlight
  // and the latch.
  if (inside && HoverClaimed == 0) {
    HoverClaimed = 1;
    TargetSprite->SetColour(0, 255, 0);
    if (PreviewEnlarged == 0) {
      const QString text = QStringLiteral("Launch ") + SelectedMap.title;
      plat::gl::Disable(plat::gl::Capability::Texture2D);
      plat::SetColour(32, 32, 32);
      // The box starts 8 virtual units left of the text and is a tenth wider than it. With a pin
      // at 100 and a factor of 0.8, the box begins at pixel 165 and the text at 175.
      plat::DrawRect(float(pinX + 32) / OverlayScaleX, float(pinY - 18) / OverlayScaleY,
                     float(1.1 * plat::TextWidth(text)), 32.0f / OverlayScaleX);
      plat::gl::Enable(plat::gl::Capability::Texture2D);
      plat::SetColour(255, 255, 255);
      plat::DrawText(text, float(pinX + 40) / OverlayScaleX, float(pinY - 14) / OverlayScaleY);
      // The latch is set only when the sound really starts, so a hover that begins while the
      // channel is busy tries again in the next frame.
      if (!Playing(PickupChannel) && TargetSoundLatch == 0) {
        PickupChannel = plat::PlaySound(PickupSound);
        TargetSoundLatch = 1;
      }
    }
    // LaunchBlocked is 1 while the command map is enlarged over the campaign map, so a click there
    // cannot start the game.
    if (plat::MouseHits(1) > 0 && LaunchBlocked == 0) LaunchGame();
  } else {
    TargetSprite->SetColour(255, 255, 255);
    TargetSoundLatch = 0;
  }
  // The box is 48 units wide, so a pulse of 0.25 to 1.25 gives a half size between 6 and 30 units.
  PlaceSprite(TargetSprite, pinX - 28, pinY - 25, 48, 48, 0, 0, 0, pulse);
}

void CommandMapHover() {
  if (!CommandmapSprite) return;
  const plat::ProjectedPoint centre = ProjectedCentre(CommandmapSprite);
  const int cx = int(std::trunc(centre.x));
  const int cy = int(std::trunc(centre.y));
  // CommandmapHalfSize holds the half size chosen in the previous call, so an enlarged tile is
  // tested against its enlarged area. With the small size the tile would collapse as soon as the
  // pointer moved away from the corner.
  const bool inside = plat::PointerOnCanvas() &&
                      overlay_math::InsideCommandMapArea(cx, cy, CommandmapHalfSize, OverlayScaleX, OverlayScaleY,
                                                         plat::KitHeight(), plat::MouseX(), plat::MouseY());
  if (inside && HoverClaimed == 0) {
    HoverClaimed = 1;
    // The target would otherwise show together with the enlarged tile that covers the campaign
    // map.
    if (TargetSprite) TargetSprite->Hide();
    PlaceSprite(CommandmapSprite, 32, 32, 956, 956, 0, 0, 0, 1.0f);
    PlaceSprite(CommandmapPinSprite, 489, 38, 32, 32, 0, 0, 0, 1.0f);
    // Stored in canvas pixels for the next hit test: at a factor of 0.8 this is 640, against 160
    // for the small tile.
    CommandmapHalfSize = int(std::trunc(512.0f / OverlayScaleX));
    if (PreviewEnlarged == 0) {
      Outline(32, 32, 32, 32.0f / OverlayScaleX, 31.0f / OverlayScaleX, 956.0f / OverlayScaleX, 956.0f / OverlayScaleX);
    }
    if (!Playing(FilterChannel) && CommandmapSoundLatch == nullptr) {
      FilterChannel = plat::PlaySound(FilterSound);
      CommandmapSoundLatch = CommandmapSprite;
    }
    LaunchBlocked = 1;
  } else {
    // This branch also restores the target and lifts the launch block, so it has to run in frames
    // without a hover.
    if (TargetSprite) TargetSprite->Show();
    PlaceSprite(CommandmapSprite, 732, 32, 256, 256, 0, 0, 0, 1.0f);
    PlaceSprite(CommandmapPinSprite, 843, 38, 32, 32, 0, 0, 0, 1.0f);
    CommandmapHalfSize = int(std::trunc(128.0f / OverlayScaleX));
    if (PreviewEnlarged == 0) {
      Outline(32, 32, 32, 732.0f / OverlayScaleX, 31.0f / OverlayScaleX, 256.0f / OverlayScaleX,
              256.0f / OverlayScaleX);
    }
    CommandmapSoundLatch = nullptr;
    LaunchBlocked = 0;
  }
}

void PreviewHover() {
  if (!PreviewTileSprite) return;
  const plat::ProjectedPoint centre = ProjectedCentre(PreviewTileSprite);
  const int cx = int(std::trunc(centre.x));
  const int cy = int(std::trunc(centre.y));
  // Without a loaded map there is nothing to enlarge, and clicks are left unread.
  if (!CurrentBSP) return;
  const bool inside =
      plat::PointerOnCanvas() && overlay_math::InsidePreviewArea(cx, cy, OverlayScaleX, OverlayScaleY,
                                                                 plat::KitHeight(), plat::MouseX(), plat::MouseY());
  if (inside && PreviewEnlarged == 0 && HoverClaimed == 0) {
    HoverClaimed = 1;
    if (plat::MouseHits(1) > 0) PreviewEnlarged = 1;
    Outline(0, 255, 0, 732.0f / OverlayScaleX, 721.0f / OverlayScaleX, 256.0f / OverlayScaleX, 256.0f / OverlayScaleX);
    plat::SetColour(255, 255, 255);
    plat::DrawText(QStringLiteral("Click to enlarge"), 760.0f / OverlayScaleX, 729.0f / OverlayScaleY);
    if (!Playing(FilterChannel) && PreviewSoundLatch == nullptr) {
      FilterChannel = plat::PlaySound(FilterSound);
      PreviewSoundLatch = PreviewTileSprite;
    }
  } else {
    // Leaving the tile, enlarging it or losing the pointer to another element rearms the sound for
    // the next hover.
    PreviewSoundLatch = nullptr;
  }
  // The enlarged preview reads clicks without a hit test or a claim, so they work at any pointer
  // position.
  if (PreviewEnlarged == 1) {
    if (plat::MouseHits(1) > 0) {
      PreviewEnlarged = 0;
      if (!Playing(FilterChannel)) FilterChannel = plat::PlaySound(FilterSound);
    }
    if (plat::MouseHits(2) > 0) {
      // The sum is formed in 64 bits so that the largest int cannot overflow; the modes run 0, 1,
      // 2 and back to 0.
      CameraMode = int((static_cast<long long>(CameraMode) + 1) % 3);
      if (!Playing(FilterChannel)) FilterChannel = plat::PlaySound(FilterSound);
    }
  }
}
