#pragma once
// The module-level state that several parts of the launcher share. Plain data, declared
// low so that every layer can reach it without calling upward. State that one operation
// alone uses lives beside that operation.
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

// --- created by Main, in this order ---
extern int ViewWidth;
extern int ViewHeight;
extern QString EtmainPath;
extern QString MapFolder;
extern const std::array<int, 8> BotCounts;
extern const std::array<QString, 8> VoiceSoundNames;
extern plat::ZipReader* ArchiveReader;  // the one zip reader, no archive open between events
extern int GameWidth;
extern int GameHeight;
extern std::array<QString, 999> ResolutionTexts;
extern std::array<ImagePtr, 8> BotPixmaps;
extern std::array<SoundPtr, 99> VoiceSounds;
extern std::array<QString, kCategoryCount + 1> CategoryNames;  // 1 to kCategoryCount used
extern std::array<int, kCategoryCount + 1> CategoryFilter;     // 0 to kCategoryCount - 1 used
extern plat::Timer* FrameTimer;

// --- other shared state ---
extern QString ApplicationTitle;
constexpr int SideBarWidth = 256;
extern int BotIndex;
extern int GameFullscreen;
extern std::shared_ptr<plat::ChildProcess> GameProcess;
extern float PulseAngle;
extern float WobbleAngle;
extern float ResetSpinAngle;

// Settings values, set from the settings file before any reader runs.
extern int Rotation;
extern int CameraMode;
extern int CacheMode;
extern int SleepET;
extern int ShowDatabase;
extern int Minimize;
// Settings of our own, read when present and never written into the created file.
extern QString DownloadHost;
extern QString CommandInterpreter;

// Controls, built once by SetupSettingsAndGUI.
extern plat::Window* MainWindow;
extern plat::Canvas* MainCanvas;
extern plat::ListBox* MapListBox;
extern plat::Slider* BotSlider;
extern plat::Label* BotLabel;
extern plat::Panel* BotPicture;
extern plat::TextArea* LogArea;
extern plat::ComboBox* ResolutionBox;
extern plat::Button* FullscreenButton;
extern plat::Button* WindowedButton;
extern plat::Button* ClearCacheButton;
extern plat::Button* NewEtkeyButton;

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
extern TSelectedMap SelectedMap;

extern std::shared_ptr<TBSP> CurrentBSP;
// Scene entities are owned by the scene kit's tree and freed through it.
extern plat::Mesh* PreviewSolid;
extern plat::Mesh* PreviewColoured;
extern plat::Mesh* PreviewMarkers;
extern plat::Pivot* WorldPivot;
extern plat::Sprite* LevelshotSprite;
extern plat::Sprite* CommandmapSprite;
extern TexturePtr LevelshotTexture;
extern TexturePtr CommandmapTexture;
extern ImagePtr NopicPixmap;
extern std::shared_ptr<plat::IconStrip> ListIcons;
extern SoundPtr SelectSound;
extern ChannelPtr SelectChannel;

// Restores the state a run changes to its start values. What start-up builds once for the run
// stays: ArchiveReader, FrameTimer, the controls, WorldPivot, LevelshotSprite, CommandmapSprite,
// the loaded media (BotPixmaps, VoiceSounds, NopicPixmap, ListIcons, SelectSound, SelectChannel)
// and LoaderFrameHook. The preview meshes are only let go of: they hang under WorldPivot.
void ResetBaseState();

// The one upward call: the loader animation, installed by the preview's set-up.
extern std::function<void()> LoaderFrameHook;
inline void LoaderFrame() {
  if (LoaderFrameHook) LoaderFrameHook();
}
