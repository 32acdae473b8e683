/*
 * Draws the selected map's texts from the map data in Selection, leaving out some of them
 * according to the flags in PreviewInteraction. Font, colour, alpha, blend and scale are current
 * state that carries over to later draws, so each is set before the text that relies on it.
 */
#include "preview/texts.h"

#include "base/wrapped_text.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"

void DrawOverlayTexts() {
  using overlay_math::CentredLeft;
  const float sx = PreviewScene.OverlayScaleX;
  const float sy = PreviewScene.OverlayScaleY;

  plat::SetImageFont(PreviewMedia.TitleFont);
  plat::SetColour(255, 255, 255);
  const QString& title = Selection.SelectedMap.title;
  plat::DrawText(title, CentredLeft(1276, sx, plat::TextWidth(title)), 26.0f / sy);

  plat::SetColour(255, 0, 0);
  // Start and width are divided by the scale: with OverlayScaleX at 2 the rule starts at 537 and
  // is 205 wide. The height of 1 is not divided.
  plat::DrawRect(1074.0f / sx, 60.0f / sy, 410.0f / sx, 1.0f);

  plat::SetColour(255, 255, 255);
  plat::SetAlpha(1.0f);
  const QString& file = Selection.SelectedMap.archiveFile;
  plat::DrawText(file, CentredLeft(1264, sx, plat::TextWidth(file)) + 10.0f, 62.0f / sy);

  plat::SetImageFont(PreviewMedia.TextFont);
  if (PreviewInteraction.PreviewEnlarged == 0) {
    plat::SetColour(20, 20, 20);
    plat::SetAlpha(1.0f);
    plat::SetBlend(plat::Blend2D::Alpha);
    DrawWrappedText(Selection.SelectedMap.briefing, 1082.0f / sx, 132.0f / sy, 410.0f / sx, 1000.0f / sy, 0);
  }
  if (PreviewInteraction.LaunchBlocked == 0 && PreviewInteraction.PreviewEnlarged == 0) {
    plat::SetColour(255, 255, 255);
    plat::SetAlpha(0.25f);
    plat::SetScale(5.0f, 5.0f);
    plat::SetBlend(plat::Blend2D::Alpha);
    const QString& limit = Selection.SelectedMap.timelimitText;
    plat::DrawText(limit, overlay_math::TimeLimitLeft(plat::TextWidth(limit)), 890.0f);
    // Put back at once, or whatever is drawn next would come out faint and five times too large.
    plat::SetAlpha(1.0f);
    plat::SetScale(1.0f, 1.0f);
  }
}
