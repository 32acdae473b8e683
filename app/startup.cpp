#include "app/startup.h"

#include <cmath>
#include <memory>

#include "app/event_loop.h"
#include "base/state.h"
#include "base/window.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/embedded.h"
#include "platform/system/files.h"
#include "platform/system/memory.h"

#include "catalogue/catalogue_db.h"
#include "catalogue/scan.h"
#include "media/embedded_media.h"
#include "preview/setup.h"

const char kApplicationTitle[] = "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 [powered by Quillex]";

namespace {

bool programEntered = false;
bool mainEntered = false;

}  // namespace

int DefaultViewWidth(int desktopWidth) {
  // The quotient in double precision of a single-precision 1.6: 1920 gives 1199.
  return int(std::trunc(double(desktopWidth) / double(1.6f)));
}

int DefaultViewHeight(int viewWidth) { return int(std::trunc(double(viewWidth) / 1.5 + 128.0)); }

void RegisterEmbeddedMedia() {
  for (const EmbeddedMediaFile& f : EmbeddedMedia)
    plat::RegisterEmbeddedFile(QString::fromLatin1(f.name), f.data, f.size);
}

void CreateModuleState(int desktopWidth, int desktopHeight) {
  Settings.ViewWidth = DefaultViewWidth(desktopWidth);
  Settings.ViewHeight = DefaultViewHeight(Settings.ViewWidth);
  Settings.EtmainPath = plat::CurrentDir() + QStringLiteral("/etmain");
  Settings.MapFolder = plat::CurrentDir() + QStringLiteral("/maps");
  static plat::ZipReader reader;
  reader.Close();
  Controls.ArchiveReader = &reader;
  Launch.GameWidth = desktopWidth;
  Launch.GameHeight = desktopHeight;
  // Kept past exit on purpose: the toolkit may be gone before static destructors run.
  static plat::Timer* timer = plat::CreateTimer(60).release();
  Controls.FrameTimer = timer;
}

void StartUp() {
  RegisterEmbeddedMedia();
  DecodeMediaAhead();
  // Platform services, in the order their first users need them. The zip reader is made
  // with the module state; images, sounds, fonts, patterns, the database, child processes
  // and the scene kit start on their first use.
  plat::StartGui();
  CreateModuleState(plat::DesktopWidth(), plat::DesktopHeight());
  Settings.ApplicationTitle = QString::fromLatin1(kApplicationTitle);
  plat::SetApplicationTitle(Settings.ApplicationTitle);
  plat::EnablePolledInput();
  SetupSettingsAndGUI();
  Setup3D();
  LoadResources();
  LoadCatalogue();
  ScanMaps();
}

void Main() {
  if (mainEntered) return;
  mainEntered = true;
  // The start makes and drops the pictures' large scratch copies one after another: each goes
  // back to the system when freed. Then the map previews keep theirs, as faulting a map's
  // vertex arrays in afresh costs more than building its mesh.
  plat::ReturnLargeBlocksWhenFreed();
  StartUp();
  plat::KeepLargeBlocksResident();
  RunEventLoop();
}

int ProgramEntry() {
  if (programEntered) return 0;
  programEntered = true;
  Main();
  return 0;
}
