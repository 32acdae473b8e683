#include "catalogue/bot_count.h"

#include "base/state.h"
#include "platform/gui/controls.h"
#include "platform/image/image.h"

int SelectBotCount(int bots) {
  for (int i = 0; i < int(BotCounts.size()); ++i) {
    if (BotCounts[size_t(i)] != bots) continue;
    BotIndex = i;
    if (BotSlider) BotSlider->SetValue(i);
    if (BotLabel) BotLabel->SetText(QStringLiteral(" ") + QString::number(bots) + QStringLiteral(" Bots"));
    if (BotPicture) {
      const ImagePtr& picture = BotPixmaps[size_t(i)];
      BotPicture->SetPicture(picture ? picture->ToQImage() : QImage(), plat::PictureMode::Stretch);
    }
    return 1;
  }
  return 0;
}
