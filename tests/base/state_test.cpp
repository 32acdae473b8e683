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
  const TSelectedMap& m = Selection.SelectedMap;
  return {
      QStringLiteral("ViewWidth=%1 ViewHeight=%2").arg(Settings.ViewWidth).arg(Settings.ViewHeight),
      QStringLiteral("EtmainPath=") + Settings.EtmainPath,
      QStringLiteral("MapFolder=") + Settings.MapFolder,
      QStringLiteral("Game=%1x%2 fullscreen %3 process %4")
          .arg(Launch.GameWidth)
          .arg(Launch.GameHeight)
          .arg(Launch.GameFullscreen)
          .arg(Launch.GameProcess != nullptr),
      QStringLiteral("ResolutionTexts=") + Join(Launch.ResolutionTexts),
      QStringLiteral("CategoryNames=") + Join(Selection.CategoryNames),
      QStringLiteral("CategoryFilter=") + Join(Selection.CategoryFilter),
      QStringLiteral("ApplicationTitle=") + Settings.ApplicationTitle,
      QStringLiteral("BotIndex=%1").arg(Launch.BotIndex),
      QStringLiteral("angles=%1 %2 %3")
          .arg(Animation.PulseAngle)
          .arg(Animation.WobbleAngle)
          .arg(Animation.ResetSpinAngle),
      QStringLiteral("settings=%1 %2 %3 %4 %5 %6")
          .arg(Settings.Rotation)
          .arg(Settings.CameraMode)
          .arg(Settings.CacheMode)
          .arg(Settings.SleepET)
          .arg(Settings.ShowDatabase)
          .arg(Settings.Minimize),
      QStringLiteral("ConfigValues=%1 reader %2")
          .arg(Settings.ConfigValues.size())
          .arg(Settings.SettingsReader != nullptr),
      QStringLiteral("DownloadHost=") + Settings.DownloadHost,
      QStringLiteral("CommandInterpreter=") + Settings.CommandInterpreter,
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
          .arg(Selection.PreviewSolid != nullptr)
          .arg(Selection.PreviewColoured != nullptr)
          .arg(Selection.PreviewMarkers != nullptr),
      QStringLiteral("textures=%1 %2")
          .arg(Selection.LevelshotTexture != nullptr)
          .arg(Selection.CommandmapTexture != nullptr),
  };
}

TEST(BaseState, ResetRestoresTheStartValuesAndKeepsTheView) {
  // Nothing in this process has written the state yet: these are the start values.
  const QStringList start = Snapshot();

  Settings.ViewWidth = Settings.ViewHeight = Launch.GameWidth = Launch.GameHeight = 777;
  Settings.EtmainPath = Settings.MapFolder = Settings.ApplicationTitle = Settings.DownloadHost =
      Settings.CommandInterpreter = QStringLiteral("changed");
  Launch.ResolutionTexts[998] = Selection.CategoryNames[kCategoryCount] = QStringLiteral("changed");
  Selection.CategoryFilter[kCategoryCount - 1] = 1;
  Launch.BotIndex = 7;
  Launch.GameFullscreen = 0;
  Launch.GameProcess = SharedPlaceholder<plat::ChildProcess>();
  Animation.PulseAngle = Animation.WobbleAngle = Animation.ResetSpinAngle = 12.5f;
  Settings.Rotation = Settings.CameraMode = Settings.CacheMode = Settings.SleepET = Settings.ShowDatabase =
      Settings.Minimize = 5;
  Settings.ConfigValues.insert(QStringLiteral("rotation"), QStringLiteral("5"));
  Settings.SettingsReader = Placeholder<TConfig>();
  Selection.SelectedMap.title = Selection.SelectedMap.archiveFolder = Selection.SelectedMap.archiveFile =
      QStringLiteral("changed");
  Selection.SelectedMap.mapfile = Selection.SelectedMap.briefing = Selection.SelectedMap.timelimitText =
      QStringLiteral("changed");
  Selection.SelectedMap.x = Selection.SelectedMap.y = Selection.SelectedMap.isStandard = Selection.SelectedMap.id = 3;
  Selection.SelectedMap.image = Selection.SelectedMap.commandmap = plat::Image::Create(1, 1, plat::PF_RGB888);
  // The selected map shares its flags with its record: the reset must not clear them.
  const CategoryFlags recordFlags = std::make_shared<std::vector<int>>(kCategoryCount + 2, 1);
  Selection.SelectedMap.categories = recordFlags;
  Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = Placeholder<plat::Mesh>();
  Selection.LevelshotTexture = Selection.CommandmapTexture = SharedPlaceholder<plat::Texture>();

  // What start-up builds once stays.
  Controls.MainWindow = Placeholder<plat::Window>();
  Controls.BotSlider = Placeholder<plat::Slider>();
  Controls.ArchiveReader = Placeholder<plat::ZipReader>();
  Scene.WorldPivot = Placeholder<plat::Pivot>();
  Scene.LevelshotSprite = Placeholder<plat::Sprite>();
  Media.BotPixmaps[0] = Media.NopicPixmap = plat::Image::Create(1, 1, plat::PF_RGB888);
  int hooked = 0;
  LoaderFrameHook = [&] { ++hooked; };

  ASSERT_NE(Snapshot(), start);
  ResetBaseState();
  EXPECT_EQ(Snapshot(), start);
  EXPECT_NE(Selection.SelectedMap.categories, recordFlags);
  EXPECT_EQ(*recordFlags, std::vector<int>(kCategoryCount + 2, 1));

  EXPECT_EQ(Controls.MainWindow, Placeholder<plat::Window>());
  EXPECT_EQ(Controls.BotSlider, Placeholder<plat::Slider>());
  EXPECT_EQ(Controls.ArchiveReader, Placeholder<plat::ZipReader>());
  EXPECT_EQ(Scene.WorldPivot, Placeholder<plat::Pivot>());
  EXPECT_EQ(Scene.LevelshotSprite, Placeholder<plat::Sprite>());
  EXPECT_TRUE(Media.BotPixmaps[0] && Media.NopicPixmap);
  LoaderFrame();
  EXPECT_EQ(hooked, 1);

  Controls.MainWindow = nullptr;
  Controls.BotSlider = nullptr;
  Controls.ArchiveReader = nullptr;
  Scene.WorldPivot = nullptr;
  Scene.LevelshotSprite = nullptr;
  Media.BotPixmaps[0] = Media.NopicPixmap = nullptr;
  LoaderFrameHook = nullptr;
}

}  // namespace
