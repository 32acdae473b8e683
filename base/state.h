#pragma once
// The module-level state that several parts of the launcher share. Plain data, declared
// low so that every layer can reach it without calling upward. State that one operation
// alone uses lives beside that operation.
#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace plat {
class Window;
class Canvas;
class ListBox;
class Slider;
class Label;
class Panel;
class TextArea;
class ComboBox;
class Button;
class Timer;
class ZipReader;
class Image;
class Texture;
class Entity;
class Pivot;
class Mesh;
class Sprite;
class Sound;
class Channel;
class ChildProcess;
class IconStrip;
}  // namespace plat

class TConfig;
class TBSP;

using ImagePtr = std::shared_ptr<plat::Image>;
using TexturePtr = std::shared_ptr<plat::Texture>;
using SoundPtr = std::shared_ptr<plat::Sound>;
using ChannelPtr = std::shared_ptr<plat::Channel>;
// The catalogue's categories are numbered 1 to kCategoryCount.
constexpr int kCategoryCount = 20;
// Category flags: one shared array object per map record (kCategoryCount + 2 ints, 1 to
// kCategoryCount used).
using CategoryFlags = std::shared_ptr<std::vector<int>>;

extern const std::array<int, 8> BotCounts;
extern const std::array<QString, 8> VoiceSoundNames;
constexpr int SideBarWidth = 256;

// The state comes in a few structs, each with its start values as default member initialisers,
// so that a reset is an assignment of a fresh struct. Settings, Launch, Animation and Selection
// are what a run changes; Controls, Scene and Media are what start-up builds once for the run.

// Start-up's values and the settings file's, set before any reader runs; the preview changes
// Rotation and CameraMode at run time.
struct TSettings {
  int ViewWidth = 0;
  int ViewHeight = 0;
  QString EtmainPath;
  QString MapFolder;
  QString ApplicationTitle;
  // Lower-case key to value text, as read from the settings file, and its reader.
  QHash<QString, QString> ConfigValues;
  TConfig* SettingsReader = nullptr;
  int Rotation = 0;
  int CameraMode = 0;
  int CacheMode = 0;
  int SleepET = 0;
  int ShowDatabase = 0;
  int Minimize = 0;
  // Settings of our own, read when present and never written into the created file.
  QString DownloadHost;
  QString CommandInterpreter;
};
extern TSettings Settings;

// The main window's controls, built once by SetupSettingsAndGUI, and the run's one frame timer
// and zip reader (no archive open between events).
struct TControls {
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
  plat::Timer* FrameTimer = nullptr;
  plat::ZipReader* ArchiveReader = nullptr;
};
extern TControls Controls;

// What the main controls set up for the next launch, and the game the last one started.
struct TLaunch {
  int BotIndex = 0;  // into BotCounts
  int GameFullscreen = 1;
  int GameWidth = 0;
  int GameHeight = 0;
  std::array<QString, 999> ResolutionTexts;
  std::shared_ptr<plat::ChildProcess> GameProcess;
};
extern TLaunch Launch;

// The overlay's animation angles (degrees, not wrapped), advanced by the event loop.
struct TAnimation {
  float PulseAngle = 0.0f;
  float WobbleAngle = 0.0f;
  float ResetSpinAngle = 0.0f;
};
extern TAnimation Animation;

// What map selection records of the selected map.
struct TSelectedMap {
  QString title;
  QString archiveFolder;  // '\' separators; the etmain folder for a standard map
  QString archiveFile;    // lower case, ending in ".pk3"
  QString mapfile;
  QString briefing;
  QString timelimitText;
  int x = 0;
  int y = 0;
  int isStandard = 0;
  int id = -1;
  ImagePtr image;
  ImagePtr commandmap;
  CategoryFlags categories = std::make_shared<std::vector<int>>(kCategoryCount + 1, 0);
};

// The selected map and what was built for it, and the categories the list is filtered by.
struct TSelection {
  TSelectedMap SelectedMap;
  std::shared_ptr<TBSP> CurrentBSP;
  // Scene entities are owned by the scene kit's tree (under Scene.WorldPivot) and freed through
  // it; a reset only lets go of them.
  plat::Mesh* PreviewSolid = nullptr;
  plat::Mesh* PreviewColoured = nullptr;
  plat::Mesh* PreviewMarkers = nullptr;
  TexturePtr LevelshotTexture;
  TexturePtr CommandmapTexture;
  std::array<QString, kCategoryCount + 1> CategoryNames;  // 1 to kCategoryCount used
  std::array<int, kCategoryCount + 1> CategoryFilter{};   // 0 to kCategoryCount - 1 used
};
extern TSelection Selection;

// The scene objects that the layers below the preview reach, built by the preview's set-up.
struct TScene {
  plat::Pivot* WorldPivot = nullptr;
  plat::Sprite* LevelshotSprite = nullptr;
  plat::Sprite* CommandmapSprite = nullptr;
};
extern TScene Scene;

// The media that the layers below the preview use, loaded by the preview's set-up.
struct TMedia {
  std::array<ImagePtr, 8> BotPixmaps;
  std::array<SoundPtr, 99> VoiceSounds;
  ImagePtr NopicPixmap;
  std::shared_ptr<plat::IconStrip> ListIcons;
  SoundPtr SelectSound;
  ChannelPtr SelectChannel;
};
extern TMedia Media;

// Restores what a run changes to its start values: Settings, Launch, Animation and Selection.
// What start-up builds once for the run stays: Controls, Scene, Media and LoaderFrameHook.
void ResetBaseState();

// The one upward call: the loader animation, installed by the preview's set-up.
extern std::function<void()> LoaderFrameHook;
inline void LoaderFrame() {
  if (LoaderFrameHook) LoaderFrameHook();
}
