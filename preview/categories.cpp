/*
 * Shows the state of the category icons and turns clicks on them into filter changes or edits of
 * the selected map. CategoryPanel first gives each icon its resting look, then walks a grid of 4
 * rows and 5 columns, asks CategoryIconHover about each icon and handles the mouse. A hover with
 * Ctrl held sets EditArmed, which a left click reads to choose between edit and filter. An edit is
 * written by WriteSelectedMapRow after the walk, before the list is refreshed. Categories count
 * from 1, while the sprite and filter arrays start at 0.
 */
#include "preview/categories.h"

#include <cmath>
#include <numbers>

#include "base/log.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/refresh.h"
#include "platform/input/keys.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"

namespace {

bool Playing(const ChannelPtr& channel) { return channel && channel->Playing(); }

void Colour(plat::Sprite* sprite, const std::array<int, 3>& c) {
  sprite->SetColour(float(c[0]), float(c[1]), float(c[2]));
}

int MapCategory(int category) {
  const CategoryFlags& flags = Selection.SelectedMap.categories;
  // Without flags, or with a list too short for the category, the map counts as not in it. The
  // flags are indexed by the category number itself, not by number minus 1.
  if (!flags || category < 0 || category >= int(flags->size())) return 0;
  return (*flags)[category];
}

double SinDeg(double a) { return std::sin(a * std::numbers::pi / 180.0); }

}  // namespace

int CategoryIconHover(plat::Sprite* sprite, int category, int halfSize) {
  if (!sprite || !PreviewScene.SceneCamera) return 0;
  const plat::ProjectedPoint centre = PreviewScene.SceneCamera->Project(*sprite);
  if (!plat::PointerOnCanvas() ||
      !overlay_math::InsideIconArea(centre.x, centre.y, halfSize, PreviewScene.OverlayScaleX,
                                    PreviewScene.OverlayScaleY, plat::MouseX(), plat::MouseY())) {
    plat::SetColour(255, 255, 255);
    // Undoes the pulse of an earlier hover; 20 is also the size the pulse below multiplies.
    sprite->SetSpriteScale(20.0f, 20.0f);
    return 0;
  }
  // LastSoundedIcon keeps the sound from repeating in each frame while the pointer rests on one
  // icon. An icon reached while the sound still plays gets its own once that has ended.
  if (!Playing(PreviewMedia.FilterChannel) && PreviewInteraction.LastSoundedIcon != sprite) {
    PreviewMedia.FilterChannel = plat::PlaySound(PreviewMedia.FilterSound);
    PreviewInteraction.LastSoundedIcon = sprite;
  }
  plat::SetImageFont(PreviewMedia.TextFont);
  plat::SetColour(255, 255, 255);
  const QString name = category >= 1 && category <= kCategoryCount ? Selection.CategoryNames[category] : QString();
  QString text = name;
  if (plat::GetAsyncKeyState(plat::VK_Control) & 0x8000) {
    text = QStringLiteral("Update: ") + name;
    PreviewInteraction.EditArmed = 1;
  }
  plat::DrawText(text, overlay_math::CentredLeft(1276, PreviewScene.OverlayScaleX, plat::TextWidth(text)),
                 970.0f / PreviewScene.OverlayScaleY);
  const float k = float(20.0 * overlay_math::IconPulse(Animation.WobbleAngle, category));
  sprite->SetSpriteScale(k, k);
  Colour(sprite, IconActiveColour);
  return 1;
}

void CategoryPanel() {
  for (int i = 0; i < kCategoryCount; ++i) {
    plat::Sprite* icon = PreviewScene.CategorySprites[i];
    if (!icon) continue;
    Colour(icon, IconDimColour);
    icon->SetRotation(0, 0, 0);
    if (MapCategory(i + 1) == 1) {
      Colour(icon, IconLitColour);
    } else {
      // Icons outside the map's categories take the spin angle, which a right click sets to 360;
      // lit ones stay upright.
      icon->SetRotation(0, 0, Animation.ResetSpinAngle);
    }
  }
  // With the preview enlarged, hovering, clicks and the filter's green are all skipped; the
  // resting look above is still set.
  if (PreviewInteraction.PreviewEnlarged == 1) return;

  bool cleared = false;
  int edited = 0;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      // Row 2, column 3 gives index 13, which is category 14.
      const int i = 5 * row + column;
      plat::Sprite* icon = PreviewScene.CategorySprites[i];
      const int hovered = CategoryIconHover(icon, i + 1, 28);
      // Only an icon that finds HoverClaimed at 0 handles clicks, so neighbours whose areas
      // overlap don't both act on one.
      if (hovered && PreviewInteraction.HoverClaimed == 0) {
        PreviewInteraction.HoverClaimed = 1;
        if (plat::MouseHits(1) > 0) {
          if (PreviewInteraction.EditArmed == 1) {
            const CategoryFlags& flags = Selection.SelectedMap.categories;
            if (flags && i + 1 < int(flags->size())) (*flags)[i + 1] = 1 - (*flags)[i + 1];
            // Holds the category from 1 to 20, so that 0 can mean no edit; the row is written
            // after the loop.
            edited = i + 1;
            PreviewInteraction.EditArmed = 0;
            PreviewMedia.ChangeChannel = plat::PlaySound(PreviewMedia.ChangeSound);
          } else {
            Selection.CategoryFilter[i] = Selection.CategoryFilter[i] == 0 ? 1 : 0;
            // LoaderActive stays 0 while the list is rebuilt for the new filter.
            PreviewInteraction.LoaderActive = 0;
            RefreshMapList();
            PreviewInteraction.LoaderActive = 1;
          }
        }
        if (plat::MouseHits(2) > 0) {
          for (int f = 0; f < kCategoryCount; ++f) Selection.CategoryFilter[f] = 0;
          Animation.ResetSpinAngle = 360.0f;
          cleared = true;
          PreviewInteraction.LoaderActive = 0;
          plat::PlaySound(PreviewMedia.SwitchSound);
          RefreshMapList();
          PreviewInteraction.LoaderActive = 1;
        }
      }
      // Comes after the hover test, so the filter's green also covers the lit or dim colour set at
      // the start. The tilt swings between -10 and 10 degrees: a WobbleAngle of 90 gives 10, 270
      // gives -10.
      if (Selection.CategoryFilter[i] == 1 && icon) {
        Colour(icon, IconActiveColour);
        icon->SetRotation(0, 0, float(10.0 * SinDeg(Animation.WobbleAngle)));
      }
    }
  }
  // Icons walked before the clicked one were tilted while their filter was still set. Clicking
  // index 12, for example, could leave 0 to 11 askew for this frame.
  if (cleared) {
    for (plat::Sprite* icon : PreviewScene.CategorySprites) {
      if (icon) icon->SetRotation(0, 0, 0);
    }
  }
  if (edited != 0) {
    WriteSelectedMapRow(edited);
    RefreshMapList();
  }
}

void WriteSelectedMapRow(int editedCategory) {
  // Before the first selection there is no map, and so no key to write a row under.
  if (!Catalogue.CatalogueDb || Selection.SelectedMap.archiveFile.isEmpty()) return;
  const QString key = Selection.SelectedMap.mapfile;
  const QString categories =
      Selection.SelectedMap.categories ? overlay_math::CategoriesText(*Selection.SelectedMap.categories) : QString();
  // An index outside BotCounts falls back to the first entry instead of reading past the array.
  const int botIndex = Launch.BotIndex >= 0 && Launch.BotIndex < int(BotCounts.size()) ? Launch.BotIndex : 0;
  const QString bots = QString::number(BotCounts[botIndex]);

  switch (WriteMapRow(key, categories, bots)) {
    case RowWrite::Updated: {
      const QString name =
          editedCategory >= 1 && editedCategory <= kCategoryCount ? Selection.CategoryNames[editedCategory] : QString();
      LogLine(QStringLiteral("Filter and bots in local database updated: ") + name);
      break;
    }
    case RowWrite::Inserted:
      LogLine(QStringLiteral("Created new filter for map ") + key + QStringLiteral(" in local database"));
      break;
    case RowWrite::Failed:
      // A catalogue that may not be written, or that another program holds locked, keeps its
      // row; the list then shows what it holds.
      LogLine(QStringLiteral("Error! Filter for map ") + key + QStringLiteral(" can't be written to local database."));
      break;
  }
}
