/*
 * Rebuilds the visible map list in one pass over MapList, in the order the list already has. Each
 * record has its category row loaded, is tested against the active filter and then either gets the
 * next row number as its id or is marked unlisted. SelectMap later finds a record by that id, so
 * the ids must be complete before it is called at the end.
 */
#include "catalogue/refresh.h"

#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "platform/gui/controls.h"

#include "catalogue/selection.h"

namespace {
bool IsStandardName(const QString& name) {
  static const QString names[] = {QStringLiteral("fueldump"), QStringLiteral("radar"),   QStringLiteral("railgun"),
                                  QStringLiteral("oasis"),    QStringLiteral("battery"), QStringLiteral("goldrush")};
  for (const QString& n : names)
    if (name == n) return true;
  return false;
}
}  // namespace

int BotSupportLevel(const TMaps& map) {
  // The name test comes first, so these maps reach level 3 whatever their flags say. Below it the
  // flags count in order: without "W" in the first place the level is 0, even when "S" and "G" are
  // set.
  if (IsStandardName(map.pk3name)) return 3;
  if (map.nav[0] == QLatin1String("W") && map.nav[1] == QLatin1String("S") && map.nav[2] == QLatin1String("G"))
    return 3;
  if (map.nav[0] == QLatin1String("W") && map.nav[1] == QLatin1String("S")) return 2;
  if (map.nav[0] == QLatin1String("W")) return 1;
  return 0;
}

void RefreshMapList() {
  if (Controls.MapListBox) {
    Controls.MapListBox->Clear();
    Controls.MapListBox->SetIconStrip(Media.ListIcons);
  }
  Catalogue.ListedCount = 0;
  int selection = 0;
  bool found = false;
  QString prefix;

  QString filterKey;
  QString filterText;
  // CategoryFilter counts from 0, while CategoryNames and a record's flags count from 1, hence the
  // + 1 for the name. Both keys put the first category leftmost, so their bits line up.
  for (int i = 0; i < kCategoryCount; ++i) {
    filterKey += QChar('0' + (Selection.CategoryFilter[size_t(i)] != 0 ? 1 : 0));
    if (Selection.CategoryFilter[size_t(i)] != 0)
      filterText += Selection.CategoryNames[size_t(i) + 1] + QStringLiteral(" + ");
  }
  const int filterBits = BinToInt(filterKey);

  MapList.ForEach([&](const std::shared_ptr<TMaps>& record) {
    LoadMapFilter(*record, record->pk3name);
    if (!record->categories) record->categories = std::make_shared<std::vector<int>>(kCategoryCount + 2, 0);
    const std::vector<int>& flags = *record->categories;
    QString mapKey;
    bool anyFlag = false;
    for (int c = 1; c <= kCategoryCount; ++c) {
      const int f = size_t(c) < flags.size() ? flags[size_t(c)] : 0;
      mapKey += QChar('0' + (f != 0 ? 1 : 0));
      anyFlag = anyFlag || f != 0;
    }
    const int mapBits = BinToInt(mapKey);
    // A map passes when it has every filtered bit; extra ones do no harm. Filter 0110 with map
    // 0100 gives 0110, which differs from 0100, so the map is left out; map 1110 stays 1110 and is
    // listed. An empty filter passes every map.
    if ((filterBits | mapBits) != mapBits) {
      record->id = kUnlistedId;
      return;
    }
    const int level = BotSupportLevel(*record);
    if (Settings.ShowDatabase != 0) prefix = anyFlag ? QStringLiteral("[\u263A] ") : QStringLiteral("[\u25CF] ");
    if (Controls.MapListBox)
      Controls.MapListBox->AddItem(prefix.isEmpty() ? record->title : prefix + record->title, level,
                                   BotSupportTexts[size_t(level)]);
    // The match is by title, so among listed maps with equal titles the last one is selected.
    if (record->title == Selection.SelectedMap.title) {
      selection = Catalogue.ListedCount;
      found = true;
    }
    record->id = Catalogue.ListedCount;
    Catalogue.ListedCount += 1;
  });

  if (filterBits != 0) {
    // Drops the " + " left after the last name.
    filterText.chop(3);
    LogLine(QStringLiteral("Filter active: ") + filterText + QStringLiteral(" (") +
            QString::number(Catalogue.ListedCount) + QStringLiteral(" maps found)"));
  } else {
    LogLine(QStringLiteral("No Filter active. Showing all maps"));
  }

  if (Catalogue.ListedCount > 0) {
    if (Controls.MapListBox) {
      Controls.MapListBox->SelectItem(selection);
      Controls.MapListBox->Focus();
    }
    if (!found) SelectMap(0);
  } else {
    QString folder = Settings.MapFolder;
    folder.replace(QChar('\\'), QChar('/'));
    LogLine(QStringLiteral("Error: no maps found with these filter settings! Check ") + folder +
            QStringLiteral(" folder!"));
  }
}
