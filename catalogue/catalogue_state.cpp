/*
 * Holds the bot-support texts and the shared catalogue state; a reset also gives up this state's
 * hold on the database connection and empties MapList.
 */
#include "catalogue/catalogue_state.h"

#include "catalogue/map_list.h"
#include "platform/db/database.h"

const std::array<QString, 4> BotSupportTexts{
    QStringLiteral("Map has no Bot support yet"),
    QStringLiteral("Limited Bot support: Waypoints only"),
    QStringLiteral("Basic Bot support: Waypoints and Script"),
    QStringLiteral("Extended Bot Support: Waypoints, Script and Goals"),
};

TCatalogue Catalogue;

void ResetCatalogueState() {
  Catalogue = {};
  MapList.Clear();
}
