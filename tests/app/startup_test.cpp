// The start-up's module state and the embedded media.
#include <gtest/gtest.h>

#include <QFile>

#include "app/startup.h"
#include "base/state.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/window.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"
#include "tests/support/temp_folder.h"

#include "catalogue/catalogue_state.h"
#include "media/embedded_media.h"

namespace {

// The width is the desktop's divided by the float 1.6f, cut to an integer. 1.6f lies slightly
// above 1.6, so 1920 gives 1199.99998 and thus 1199, where an exact 1.6 would give 1200. The
// height is cut from width / 1.5 + 128: 1199 gives 927.33, so 927.
TEST(ContentSize, FromTheDesktopWidth) {
  const struct {
    int desktop, width, height;
  } rows[] = {{1920, 1199, 927}, {1600, 999, 794}, {1366, 853, 696}, {1280, 799, 660}, {1024, 639, 554}};
  for (const auto& r : rows) {
    EXPECT_EQ(DefaultViewWidth(r.desktop), r.width) << r.desktop;
    EXPECT_EQ(DefaultViewHeight(r.width), r.height) << r.desktop;
  }
}

TEST(ModuleState, StartValues) {
  testing_support::TempFolder game(true);
  plat::StartGui();
  CreateModuleState(1920, 1080);
  EXPECT_EQ(Settings.ViewWidth, 1199);
  EXPECT_EQ(Settings.ViewHeight, 927);
  EXPECT_EQ(Settings.EtmainPath, plat::CurrentDir() + "/etmain");
  EXPECT_EQ(Settings.MapFolder, plat::CurrentDir() + "/maps");
  EXPECT_TRUE(Settings.EtmainPath.startsWith('/'));
  EXPECT_EQ(Launch.GameWidth, 1920);
  EXPECT_EQ(Launch.GameHeight, 1080);
  ASSERT_NE(Controls.ArchiveReader, nullptr);
  EXPECT_FALSE(Controls.ArchiveReader->IsOpen());
  ASSERT_NE(Controls.FrameTimer, nullptr);
  EXPECT_EQ(Controls.FrameTimer->PeriodMs(), 16);
  EXPECT_EQ(BotCounts, (std::array<int, 8>{8, 16, 24, 32, 40, 48, 56, 64}));
  EXPECT_EQ(BotSupportTexts[3], "Extended Bot Support: Waypoints, Script and Goals");
  EXPECT_EQ(VoiceSoundNames[6], "57e.ogg");
  EXPECT_EQ(Selection.SelectedMap.categories->size(), 21u);
  EXPECT_EQ(Selection.SelectedMap.id, -1);
  EXPECT_EQ(Launch.GameFullscreen, 1);
  EXPECT_EQ(Selection.CurrentBSP, nullptr);  // a map's records come with its TBSP, at its selection
}

// The table order is checked as well as the content, so a medium added or moved in the
// registration needs the same change in this list. The list and both loops' bound are fixed at 32.
TEST(EmbeddedMedia, EveryFileOpensByItsNameWithItsLength) {
  const char* names[32] = {"media/font/qor_CourierPolski1941.ttf",
                           "media/image/8.png",
                           "media/image/16.png",
                           "media/image/24.png",
                           "media/image/32.png",
                           "media/image/40.png",
                           "media/image/48.png",
                           "media/image/56.png",
                           "media/image/64.png",
                           "media/image/nopic.jpg",
                           "media/image/camp_map.jpg",
                           "media/image/camp_side.jpg",
                           "media/image/target.png",
                           "media/image/pin_shot.png",
                           "media/image/icons.png",
                           "media/image/listicons.png",
                           "media/image/brakmoor.jpg",
                           "media/image/loader.png",
                           "media/sound/select.ogg",
                           "media/sound/filter.ogg",
                           "media/sound/change.ogg",
                           "media/sound/w_pkup.ogg",
                           "media/sound/switch_01.ogg",
                           "media/sound/32a1.ogg",
                           "media/sound/32a2.ogg",
                           "media/sound/32b1.ogg",
                           "media/sound/32b2.ogg",
                           "media/sound/57b1.ogg",
                           "media/sound/57b2.ogg",
                           "media/sound/57e.ogg",
                           "media/sound/57h.ogg",
                           "media/sound/skill_up.ogg"};
  // Registration comes first: the lookups by name below depend on it.
  RegisterEmbeddedMedia();
  for (int i = 0; i < 32; ++i) {
    EXPECT_STREQ(EmbeddedMedia[i].name, names[i]) << "registration order, entry " << i;
    const auto bytes = plat::EmbeddedFile(QString::fromLatin1(names[i]));
    // Fatal on purpose: the optional is dereferenced two checks further down.
    ASSERT_TRUE(bytes.has_value()) << names[i];
    // mid(6) cuts off the leading "media/", so "media/font/x.ttf" is looked up as "font/x.ttf"
    // below the source folder that the build passes in as MEDIA_SOURCE_DIR.
    QFile file(QStringLiteral(MEDIA_SOURCE_DIR "/") + QString::fromLatin1(names[i]).mid(6));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << names[i];
    EXPECT_EQ(*bytes, file.readAll()) << names[i];
  }
  EXPECT_GT(EmbeddedProgramIcon.size, 0u);
}

}  // namespace
