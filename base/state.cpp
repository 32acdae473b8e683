/*
 * Defines the globals through which start-up, settings, window and event loop share data, and
 * resets those that a run changes. The zeros and nulls here are only start values:
 * CreateModuleState and ApplySettings fill in the sizes, folders and options, and BuildMainWindow
 * sets the control pointers.
 */
#include "base/state.h"

int ViewWidth = 0;
int ViewHeight = 0;
QString EtmainPath;
QString MapFolder;
// BotIndex selects from this table, so index 3 means 32 bots. The slider range 0 to 7 and the
// eight BotPixmaps follow the same positions.
const std::array<int, 8> BotCounts{8, 16, 24, 32, 40, 48, 56, 64};
const std::array<QString, 8> VoiceSoundNames{
    QStringLiteral("32a1.ogg"), QStringLiteral("32a2.ogg"), QStringLiteral("32b1.ogg"), QStringLiteral("32b2.ogg"),
    QStringLiteral("57b1.ogg"), QStringLiteral("57b2.ogg"), QStringLiteral("57e.ogg"),  QStringLiteral("57h.ogg"),
};
plat::ZipReader* ArchiveReader = nullptr;
int GameWidth = 0;
int GameHeight = 0;
// Filled from the front by FillResolutionBox; slot i holds the text of item i in ResolutionBox,
// and unused slots stay empty.
std::array<QString, 999> ResolutionTexts;
std::array<ImagePtr, 8> BotPixmaps;
std::array<SoundPtr, 99> VoiceSounds;
std::array<QString, kCategoryCount + 1> CategoryNames;
std::array<int, kCategoryCount + 1> CategoryFilter{};
plat::Timer* FrameTimer = nullptr;

QString ApplicationTitle;
int BotIndex = 0;
// 1 is fullscreen and 0 windowed; BuildMainWindow checks the matching radio button from it.
int GameFullscreen = 1;
std::shared_ptr<plat::ChildProcess> GameProcess;
float PulseAngle = 0.0f;
float WobbleAngle = 0.0f;
float ResetSpinAngle = 0.0f;

int Rotation = 0;
int CameraMode = 0;
int CacheMode = 0;
int SleepET = 0;
int ShowDatabase = 0;
int Minimize = 0;
QString DownloadHost;
QString CommandInterpreter;

// The control pointers own nothing: the objects belong to the parts in base/window.cpp. They are
// null before BuildMainWindow and after DestroyMainWindow, hence the null tests at their uses.
plat::Window* MainWindow = nullptr;
plat::Canvas* MainCanvas = nullptr;
plat::ListBox* MapListBox = nullptr;
plat::Slider* BotSlider = nullptr;
plat::Label* BotLabel = nullptr;
plat::Panel* BotPicture = nullptr;
plat::TextArea* LogArea = nullptr;
plat::ComboBox* ResolutionBox = nullptr;
plat::Button* FullscreenButton = nullptr;
plat::Button* WindowedButton = nullptr;
plat::Button* ClearCacheButton = nullptr;
plat::Button* NewEtkeyButton = nullptr;

TSelectedMap SelectedMap;

std::shared_ptr<TBSP> CurrentBSP;
plat::Mesh* PreviewSolid = nullptr;
plat::Mesh* PreviewColoured = nullptr;
plat::Mesh* PreviewMarkers = nullptr;
plat::Pivot* WorldPivot = nullptr;
plat::Sprite* LevelshotSprite = nullptr;
plat::Sprite* CommandmapSprite = nullptr;
TexturePtr LevelshotTexture;
TexturePtr CommandmapTexture;
ImagePtr NopicPixmap;
std::shared_ptr<plat::IconStrip> ListIcons;
SoundPtr SelectSound;
ChannelPtr SelectChannel;

std::function<void()> LoaderFrameHook;

void ResetBaseState() {
  ViewWidth = 0;
  ViewHeight = 0;
  EtmainPath.clear();
  MapFolder.clear();
  GameWidth = 0;
  GameHeight = 0;
  // FillResolutionBox takes a text found in its slots as already listed, so leftovers from an
  // earlier fill could keep a mode out of the box.
  ResolutionTexts.fill(QString());
  CategoryNames.fill(QString());
  CategoryFilter.fill(0);

  ApplicationTitle.clear();
  BotIndex = 0;
  GameFullscreen = 1;
  GameProcess.reset();
  PulseAngle = 0.0f;
  WobbleAngle = 0.0f;
  ResetSpinAngle = 0.0f;

  Rotation = 0;
  CameraMode = 0;
  CacheMode = 0;
  SleepET = 0;
  ShowDatabase = 0;
  Minimize = 0;
  DownloadHost.clear();
  CommandInterpreter.clear();

  // A new object also brings its own category array, so flags shared with a map record are let go
  // and not overwritten.
  SelectedMap = TSelectedMap();
  CurrentBSP.reset();
  PreviewSolid = nullptr;
  PreviewColoured = nullptr;
  PreviewMarkers = nullptr;
  LevelshotTexture.reset();
  CommandmapTexture.reset();
}
