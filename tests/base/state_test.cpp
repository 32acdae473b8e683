// The shared state's reset: every value back to what the process started with, a fresh
// category array for the selected map, and the view built at start-up left in place.
#include <gtest/gtest.h>

#include <QStringList>

#include "base/state.h"
#include "platform/image/image.h"

namespace {

// A stand-in address for an object the reset must only keep or let go of, never touch.
template <class T>
T* Placeholder() {
  // Each type T gets its own static storage, and repeated calls return the same address. That lets
  // the test compare a pointer after the reset with a second call. No object is ever built there,
  // so following the pointer is not allowed.
  alignas(16) static char storage[16];
  return reinterpret_cast<T*>(storage);
}
// The aliasing constructor with an empty owner gives a shared pointer that is not null but owns
// nothing. Letting go of it runs no deleter, which matters because the address holds no real
// object.
template <class T>
std::shared_ptr<T> SharedPlaceholder() {
  return std::shared_ptr<T>(std::shared_ptr<void>(), Placeholder<T>());
}

// The two overloads let Join handle arrays of texts and arrays of numbers with the same loop.
QString Text(const QString& value) { return value; }
QString Text(int value) { return QString::number(value); }
QString Join(const auto& values) {
  QStringList parts;
  for (const auto& v : values) parts << Text(v);
  return parts.join(QLatin1Char(','));
}

// Every value the reset restores, as text, so that a difference names the variable.
QStringList Snapshot() {
  // Pointers appear only as set or not set, because addresses would tell a reader nothing. The
  // category flags appear by content, so whether the array itself is a new one needs a separate
  // check. A variable added to the reset should be added here and to the changes in the test
  // below.
  const TSelectedMap& m = SelectedMap;
  return {
      QStringLiteral("ViewWidth=%1 ViewHeight=%2").arg(ViewWidth).arg(ViewHeight),
      QStringLiteral("EtmainPath=") + EtmainPath,
      QStringLiteral("MapFolder=") + MapFolder,
      QStringLiteral("Game=%1x%2 fullscreen %3 process %4")
          .arg(GameWidth)
          .arg(GameHeight)
          .arg(GameFullscreen)
          .arg(GameProcess != nullptr),
      QStringLiteral("ResolutionTexts=") + Join(ResolutionTexts),
      QStringLiteral("CategoryNames=") + Join(CategoryNames),
      QStringLiteral("CategoryFilter=") + Join(CategoryFilter),
      QStringLiteral("ApplicationTitle=") + ApplicationTitle,
      QStringLiteral("BotIndex=%1").arg(BotIndex),
      QStringLiteral("angles=%1 %2 %3").arg(PulseAngle).arg(WobbleAngle).arg(ResetSpinAngle),
      QStringLiteral("settings=%1 %2 %3 %4 %5 %6")
          .arg(Rotation)
          .arg(CameraMode)
          .arg(CacheMode)
          .arg(SleepET)
          .arg(ShowDatabase)
          .arg(Minimize),
      QStringLiteral("DownloadHost=") + DownloadHost,
      QStringLiteral("CommandInterpreter=") + CommandInterpreter,
      QStringList{m.title, m.archiveFolder, m.archiveFile, m.mapfile, m.briefing, m.timelimitText}.join('|'),
      QStringLiteral("SelectedMap=%1 %2 %3 %4 images %5 %6")
          .arg(m.x)
          .arg(m.y)
          .arg(m.isStandard)
          .arg(m.id)
          .arg(m.image != nullptr)
          .arg(m.commandmap != nullptr),
      QStringLiteral("categories=") + (m.categories ? Join(*m.categories) : QStringLiteral("none")),
      QStringLiteral("meshes=%1 %2 %3")
          .arg(PreviewSolid != nullptr)
          .arg(PreviewColoured != nullptr)
          .arg(PreviewMarkers != nullptr),
      QStringLiteral("textures=%1 %2").arg(LevelshotTexture != nullptr).arg(CommandmapTexture != nullptr),
  };
}

TEST(BaseState, ResetRestoresTheStartValuesAndKeepsTheView) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();

  // Each value written from here on has to differ from its start value, or a reset that forgets it
  // would go unnoticed.
  ViewWidth = ViewHeight = GameWidth = GameHeight = 777;
  EtmainPath = MapFolder = ApplicationTitle = DownloadHost = CommandInterpreter = QStringLiteral("changed");
  // High indexes are used so that a reset which covers only the first part of these arrays is
  // caught.
  ResolutionTexts[998] = CategoryNames[kCategoryCount] = QStringLiteral("changed");
  CategoryFilter[kCategoryCount - 1] = 1;
  BotIndex = 7;
  GameFullscreen = 0;
  GameProcess = SharedPlaceholder<plat::ChildProcess>();
  PulseAngle = WobbleAngle = ResetSpinAngle = 12.5f;
  Rotation = CameraMode = CacheMode = SleepET = ShowDatabase = Minimize = 5;
  SelectedMap.title = SelectedMap.archiveFolder = SelectedMap.archiveFile = QStringLiteral("changed");
  SelectedMap.mapfile = SelectedMap.briefing = SelectedMap.timelimitText = QStringLiteral("changed");
  SelectedMap.x = SelectedMap.y = SelectedMap.isStandard = SelectedMap.id = 3;
  SelectedMap.image = SelectedMap.commandmap = plat::Image::Create(1, 1, plat::PF_RGB888);
  // The selected map shares its flags with its record: the reset must not clear them.
  const CategoryFlags recordFlags = std::make_shared<std::vector<int>>(kCategoryCount + 2, 1);
  SelectedMap.categories = recordFlags;
  // The reset may only forget these pointers. Deleting a mesh through one would act on storage
  // that never held a mesh.
  PreviewSolid = PreviewColoured = PreviewMarkers = Placeholder<plat::Mesh>();
  LevelshotTexture = CommandmapTexture = SharedPlaceholder<plat::Texture>();

  // What start-up builds once stays.
  MainWindow = Placeholder<plat::Window>();
  BotSlider = Placeholder<plat::Slider>();
  ArchiveReader = Placeholder<plat::ZipReader>();
  WorldPivot = Placeholder<plat::Pivot>();
  LevelshotSprite = Placeholder<plat::Sprite>();
  BotPixmaps[0] = NopicPixmap = plat::Image::Create(1, 1, plat::PF_RGB888);
  int hooked = 0;
  // The hook captures a local by reference, so it has to be removed before the test returns.
  // Counting its calls shows that it still works after the reset, not merely that it is set.
  LoaderFrameHook = [&] { ++hooked; };

  // Guards the test itself: if nothing had changed, the comparison after the reset would prove
  // nothing.
  ASSERT_NE(Snapshot(), start);
  ResetBaseState();
  EXPECT_EQ(Snapshot(), start);
  // Both halves are needed. The selected map must have let go of the shared array, and the
  // record's copy must still hold all its ones; clearing the flags in place would fail both.
  EXPECT_NE(SelectedMap.categories, recordFlags);
  EXPECT_EQ(*recordFlags, std::vector<int>(kCategoryCount + 2, 1));

  EXPECT_EQ(MainWindow, Placeholder<plat::Window>());
  EXPECT_EQ(BotSlider, Placeholder<plat::Slider>());
  EXPECT_EQ(ArchiveReader, Placeholder<plat::ZipReader>());
  EXPECT_EQ(WorldPivot, Placeholder<plat::Pivot>());
  EXPECT_EQ(LevelshotSprite, Placeholder<plat::Sprite>());
  EXPECT_TRUE(BotPixmaps[0] && NopicPixmap);
  // Calls the hook once if the reset kept it.
  LoaderFrame();
  EXPECT_EQ(hooked, 1);

  // These globals outlive the test, so no placeholder address may stay in them.
  MainWindow = nullptr;
  BotSlider = nullptr;
  ArchiveReader = nullptr;
  WorldPivot = nullptr;
  LevelshotSprite = nullptr;
  BotPixmaps[0] = NopicPixmap = nullptr;
  LoaderFrameHook = nullptr;
}

}  // namespace
