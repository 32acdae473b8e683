/*
 * Builds the launcher's main window from fixed pixel offsets and publishes its controls as plain
 * pointers in Controls. One WindowParts object owns them, so the pointers hold until
 * DestroyMainWindow clears them. The settings are read before the window is built, because its
 * size comes from them, and messages about them are logged only afterwards. The bot and resolution
 * controls are filled from Launch and the display modes, and the desktop's mode is written back as
 * the game size.
 */
#include "base/window.h"

#include <QImage>
#include <memory>

#include "base/log.h"
#include "base/settings.h"
#include "base/state.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/image/image.h"
#include "platform/system/files.h"

#include "media/embedded_media.h"

namespace {

// The controls live for the whole run; the globals point into these.
struct WindowParts {
  std::unique_ptr<plat::Window> window;
  std::unique_ptr<plat::Canvas> canvas;
  std::unique_ptr<plat::TextArea> logArea;
  std::unique_ptr<plat::Slider> botSlider;
  std::unique_ptr<plat::Label> botLabel;
  std::unique_ptr<plat::Panel> botPicture;
  std::unique_ptr<plat::Button> fullscreen;
  std::unique_ptr<plat::Button> windowed;
  std::unique_ptr<plat::ComboBox> resolution;
  std::unique_ptr<plat::Label> resolutionLabel;
  std::unique_ptr<plat::Control> graphicsFrame;
  std::unique_ptr<plat::ListBox> mapList;
  std::unique_ptr<plat::Label> mapListLabel;
  std::unique_ptr<plat::Button> clearCache;
  std::unique_ptr<plat::Button> newEtkey;
};

// Never destroyed at exit: the toolkit may be gone by then.
WindowParts& Parts() {
  static auto* p = new WindowParts;
  return *p;
}

// BotIndex must already be within BotCounts here: ShowBotIndex checks it, and BuildMainWindow sets
// it before the label is made.
QString BotLabelText() {
  return QStringLiteral(" ") + QString::number(BotCounts[size_t(Launch.BotIndex)]) + QStringLiteral(" Bots");
}

}  // namespace

// moveSlider is false when the slider itself reported the change, so its value is not set a second
// time.
void ShowBotIndex(bool moveSlider) {
  if (Launch.BotIndex < 0 || Launch.BotIndex >= int(BotCounts.size())) return;
  if (Controls.BotSlider && moveSlider) Controls.BotSlider->SetValue(Launch.BotIndex);
  if (Controls.BotLabel) Controls.BotLabel->SetText(BotLabelText());
  if (Controls.BotPicture) {
    // A picture that is not loaded yet is a null pointer and is passed on as an empty QImage.
    const ImagePtr& picture = Media.BotPixmaps[size_t(Launch.BotIndex)];
    Controls.BotPicture->SetPicture(picture ? picture->ToQImage() : QImage(), plat::PictureMode::Stretch);
  }
}

void SetWindowIcon(const QString& programFile, plat::Window* window) {
  (void)programFile;
  if (!window) return;
  const QImage icon = QImage::fromData(EmbeddedProgramIcon.data, int(EmbeddedProgramIcon.size));
  // Data that cannot be decoded gives a null image, and the window's icon is then left alone.
  if (!icon.isNull()) window->SetIcon(icon);
}

void FillResolutionBox() {
  if (!Controls.ResolutionBox) return;
  const int desktopW = plat::DesktopWidth();
  const int desktopH = plat::DesktopHeight();
  // k counts the entries added so far and is also the next item's place in the box. Box and
  // ResolutionTexts must stay in step, since ResolutionAction uses the selected index to look up
  // the text.
  int k = 0;
  for (const plat::DisplayMode& mode : plat::DisplayModes()) {
    if (k >= int(Launch.ResolutionTexts.size())) break;
    const QString text = QString::number(mode.width) + QLatin1Char('x') + QString::number(mode.height);
    if (mode.height < 720) continue;
    bool listed = false;
    // Modes of equal width and height give the same text and are listed once.
    for (int j = 0; j <= k && !listed; ++j) listed = Launch.ResolutionTexts[size_t(j)] == text;
    if (listed) continue;
    Controls.ResolutionBox->AddItem(text);
    // When the desktop's mode is not listed, for example because it is less than 720 high, nothing
    // is selected here and the game size keeps its earlier value.
    if (mode.width == desktopW && mode.height == desktopH) {
      Controls.ResolutionBox->SelectItem(k);
      Launch.GameWidth = mode.width;
      Launch.GameHeight = mode.height;
    }
    Launch.ResolutionTexts[size_t(k)] = text;
    ++k;
  }
}

void BuildMainWindow() {
  using plat::ControlRect;
  using plat::Layout;
  WindowParts& p = Parts();

  // The window is placed by the outer size that a frame of 3 pixels and title and status bars
  // of 50 pixels in all would give; the work area's size centres it, its origin is not added.
  const int outerW = Settings.ViewWidth + SideBarWidth + 6;
  const int outerH = Settings.ViewHeight + 50;
  // With a work area 1920 wide and ViewWidth 1199, outerW is 1461 and left is 960 - 730 = 230.
  const int left = plat::WorkAreaWidth() / 2 - outerW / 2;
  const int top = plat::WorkAreaHeight() / 2 - outerH / 2;
  // Its client area is sized, whatever frame the window manager gives it, so that the canvas
  // has the content size less the log area: ViewWidth x (ViewHeight - 128), with the log area
  // reaching one pixel below the client area.
  p.window = plat::CreateMainWindow(Settings.ApplicationTitle, left, top, Settings.ViewWidth + SideBarWidth,
                                    Settings.ViewHeight - 1);
  Controls.MainWindow = p.window.get();
  SetWindowIcon(plat::ProgramFilePath(), Controls.MainWindow);

  plat::Window& w = *p.window;
  const int cw = w.Width();
  // The top of the log area and the base for most positions below. A ViewHeight of 927 asks for a
  // client height of 926, so t is 926 + 1 - 128 = 799. Measuring the window rather than Settings
  // keeps the layout right if it came out another size.
  const int t = w.Height() + 1 - 128;  // LogAreaTop

  p.logArea = plat::CreateTextArea(w, ControlRect{0, t, cw, 128}, Layout::Default);
  Controls.LogArea = p.logArea.get();

  // Index 3 stands for 32 bots. It is set before the label and picture, which are drawn from it.
  Launch.BotIndex = 3;
  p.botSlider = plat::CreateSlider(w, ControlRect{cw - 256, 68, 192, 28}, Layout::Default);
  Controls.BotSlider = p.botSlider.get();
  p.botLabel = plat::CreateLabel(w, ControlRect{cw - 56, 72, 56, 24}, BotLabelText(), Layout::Default);
  Controls.BotLabel = p.botLabel.get();
  // The range comes before ShowBotIndex moves the slider to 3, and its 0 to 7 must match the eight
  // entries of BotCounts.
  Controls.BotSlider->SetRange(0, 7);

  p.botPicture = plat::CreatePanel(w, ControlRect{cw - 256, 0, 256, 64}, Layout::AllEdges);
  Controls.BotPicture = p.botPicture.get();
  ShowBotIndex();

  p.fullscreen =
      plat::CreateRadioButton(w, ControlRect{cw - 246, t - 85, 128, 24}, QStringLiteral("Fullscreen"), Layout::Default);
  Controls.FullscreenButton = p.fullscreen.get();
  p.windowed =
      plat::CreateRadioButton(w, ControlRect{cw - 118, t - 85, 128, 24}, QStringLiteral("Windowed"), Layout::Default);
  Controls.WindowedButton = p.windowed.get();
  if (Launch.GameFullscreen == 1)
    Controls.FullscreenButton->SetChecked(true);
  else
    Controls.WindowedButton->SetChecked(true);

  p.resolution = plat::CreateComboBox(w, ControlRect{cw - 118, t - 119, 108, 24}, Layout::Default);
  Controls.ResolutionBox = p.resolution.get();
  p.resolutionLabel = plat::CreateLabel(w, ControlRect{cw - 246, t - 115, 246, 24},
                                        QStringLiteral("Graphics resolution:"), Layout::Default);
  p.graphicsFrame = plat::CreateGroupFrame(w, ControlRect{cw - 251, t - 140, 246, 85},
                                           QStringLiteral("ET Graphics settings"), Layout::Default);
  // Needs Controls.ResolutionBox set above; without it the call returns at once and the box stays
  // empty.
  FillResolutionBox();

  // The list ends at 120 + t - 268 = t - 148, which is 8 pixels above the graphics frame.
  p.mapList = plat::CreateListBox(w, ControlRect{cw - 256, 120, 256, t - 268}, Layout::AllEdges);
  Controls.MapListBox = p.mapList.get();
  p.mapListLabel =
      plat::CreateLabel(w, ControlRect{cw - 251, 100, 251, 24}, QStringLiteral("Select map to play:"), Layout::Default);

  p.canvas = plat::CreateCanvas(w, ControlRect{0, 0, cw - 256, t}, Layout::AllEdges);
  Controls.MainCanvas = p.canvas.get();

  // The two buttons stack directly above the log area, from t - 48 to t, below the graphics frame
  // that ends at t - 55.
  p.clearCache = plat::CreatePushButton(w, ControlRect{cw - 256, t - 24, 256, 24}, QStringLiteral("Clear Cache Folder"),
                                        Layout::Default);
  Controls.ClearCacheButton = p.clearCache.get();
  p.newEtkey = plat::CreatePushButton(w, ControlRect{cw - 256, t - 48, 256, 24}, QStringLiteral("Create new etkey"),
                                      Layout::Default);
  Controls.NewEtkeyButton = p.newEtkey.get();
}

// The order matters: reading may change the view size that the window is built with, and LogLine
// would drop the notice from the log if the log area did not exist yet.
void SetupSettingsAndGUI() {
  ReadSettings();
  BuildMainWindow();
  if (!SettingsNotice().isEmpty()) LogLine(SettingsNotice());
}

void DestroyMainWindow() {
  // The shared pointers are cleared before anything is freed, so code that checks them during the
  // teardown finds null and not a dead control. FrameTimer and ArchiveReader stay, as they do not
  // belong to the window.
  Controls.MainWindow = nullptr;
  Controls.MainCanvas = nullptr;
  Controls.MapListBox = nullptr;
  Controls.BotSlider = nullptr;
  Controls.BotLabel = nullptr;
  Controls.BotPicture = nullptr;
  Controls.LogArea = nullptr;
  Controls.ResolutionBox = nullptr;
  Controls.FullscreenButton = nullptr;
  Controls.WindowedButton = nullptr;
  Controls.ClearCacheButton = nullptr;
  Controls.NewEtkeyButton = nullptr;
  WindowParts& p = Parts();
  // Moving the parts into a local leaves Parts() empty while the controls are destroyed and ready
  // for another BuildMainWindow.
  WindowParts old = std::move(p);
  p = WindowParts{};
  // Controls before their window.
  old.canvas.reset();
  old.logArea.reset();
  old.botSlider.reset();
  old.botLabel.reset();
  old.botPicture.reset();
  old.fullscreen.reset();
  old.windowed.reset();
  old.resolution.reset();
  old.resolutionLabel.reset();
  old.graphicsFrame.reset();
  old.mapList.reset();
  old.mapListLabel.reset();
  old.clearCache.reset();
  old.newEtkey.reset();
  old.window.reset();
}
