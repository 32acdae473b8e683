/*
 * Prepares the world around each catalogue test and offers helpers to write its input files and
 * read back its log. SetUp makes a temporary folder, resets the shared state, points the settings
 * at the folder and then attaches the window. The widgets are shared by the tests of one process,
 * so their contents are cleared instead of rebuilt. TearDown resets the state again before it lets
 * the folder go.
 */
#include "tests/catalogue/catalogue_env.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/state.h"
#include "catalogue/catalogue_state.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"
#include "tests/support/session_bus.h"

namespace catalogue_testing {

namespace {
// Built once and never destroyed: widgets must not outlive the toolkit into the exit handlers.
plat::Window* TheWindow = nullptr;
plat::TextArea* TheLog = nullptr;
plat::ListBox* TheList = nullptr;
plat::Slider* TheSlider = nullptr;
plat::Label* TheLabel = nullptr;
plat::Panel* ThePicture = nullptr;
plat::ZipReader TheReader;
}  // namespace

void FreshState() {
  ResetBaseState();
  ResetCatalogueState();
  // Lies within the 0 to 7 range that EnsureWindow gives the slider.
  Launch.BotIndex = 3;
  Settings.DownloadHost = QStringLiteral("127.0.0.1");
  Controls.ArchiveReader = &TheReader;
  TheReader.Close();
  // SetUp's hook captures the fixture, so it must be gone before that fixture is destroyed.
  LoaderFrameHook = nullptr;
}

void EnsureWindow() {
  if (!TheWindow) {
    // The parse reads ahead on threads.
    testing_support::AvoidSessionBusFork();
    plat::StartGui();
    // release() gives up ownership, so no smart pointer deletes the widget at exit.
    TheWindow = plat::CreateMainWindow(QStringLiteral("catalogue test"), 0, 0, 900, 700).release();
    TheLog = plat::CreateTextArea(*TheWindow, {0, 500, 600, 150}, plat::Layout::Default).release();
    TheList = plat::CreateListBox(*TheWindow, {610, 0, 280, 400}, plat::Layout::AllEdges).release();
    TheSlider = plat::CreateSlider(*TheWindow, {610, 410, 280, 20}, plat::Layout::Default).release();
    TheSlider->SetRange(0, 7);
    TheLabel = plat::CreateLabel(*TheWindow, {610, 440, 280, 20}, QString(), plat::Layout::Default).release();
    ThePicture = plat::CreatePanel(*TheWindow, {610, 470, 256, 64}, plat::Layout::Default).release();
  }
  // Assigned on every call, not just the first, so Controls refers to these widgets again after a
  // state reset.
  Controls.MainWindow = TheWindow;
  Controls.LogArea = TheLog;
  Controls.MapListBox = TheList;
  Controls.BotSlider = TheSlider;
  Controls.BotLabel = TheLabel;
  Controls.BotPicture = ThePicture;
  TheList->Clear();
  ClearLog();
}

QStringList LogLines() {
  QStringList lines = TheLog ? TheLog->Text().split(QChar('\n')) : QStringList();
  // Splitting empty text yields one empty string, and a leading break does the same: "\nA\nB"
  // becomes "", "A", "B" and is returned as "A", "B". Only the first empty entry is dropped; later
  // blank lines still count.
  if (!lines.isEmpty() && lines.front().isEmpty()) lines.removeFirst();
  return lines;
}

void ClearLog() {
  if (TheLog) TheLog->SetText(QString());
  if (TheWindow) TheWindow->SetStatusText(QString());
}

// Matches a whole line, case included; part of a line is not enough.
bool LogHas(const QString& line) { return LogLines().contains(line); }
int LogCount(const QString& line) { return int(LogLines().count(line)); }

QByteArray ArenaText(const QString& longname, const QString& briefing, int x, int y, int timelimit) {
  // The texts go in unescaped, so a double quote inside one would end its value early.
  return ("{\r\n\tmap \"m\"\r\n\tlongname \"" + longname.toLatin1() + "\"\r\n\tbriefing \"" + briefing.toLatin1() +
          "\"\r\n\tmapposition_x " + QByteArray::number(x) + "\r\n\tmapposition_y " + QByteArray::number(y) +
          "\r\n\ttimelimit " + QByteArray::number(timelimit) + "\r\n}\r\n");
}

void CatalogueTest::SetUp() {
  plat::SetExitCatching(true);
  plat::ScriptKeyDown(plat::VK_Escape, false);
  plat::GetAsyncKeyState(plat::VK_Escape);  // forget presses made before the test
  game = std::make_unique<testing_support::TempFolder>(true);
  FreshState();
  Settings.EtmainPath = game->Path() + QStringLiteral("/etmain");
  Settings.MapFolder = QStringLiteral("maps");
  EnsureWindow();
  // Must follow FreshState, which sets the hook to null.
  LoaderFrameHook = [this] { ++loaderFrames; };
}

void CatalogueTest::TearDown() {
  FreshState();
  plat::ResetScriptedInput();
  game.reset();
}

void CatalogueTest::WriteArchive(const QString& relative, const std::vector<testing_support::ZipEntry>& entries) {
  const QString path = game->File(QStringLiteral("maps/") + relative);
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A fatal assertion leaves only this helper; the calling test runs on, marked as failed.
  ASSERT_TRUE(testing_support::WriteZip(path, entries)) << path.toStdString();
}

void CatalogueTest::WriteMap(const QString& relative, const QString& mapname, const QByteArray& arena) {
  WriteArchive(relative, {{QStringLiteral("scripts/") + mapname + QStringLiteral(".arena"), arena},
                          {QStringLiteral("maps/") + mapname + QStringLiteral(".bsp"), QByteArray("IBSP")}});
}

void CatalogueTest::WriteCatalogue(const QStringList& statements, const QString& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(game->File(file)).constData(), &db), SQLITE_OK);
  for (const QString& s : statements) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, &error);
    // Non-fatal, so the remaining statements still run and the connection is still closed.
    EXPECT_EQ(rc, SQLITE_OK) << s.toStdString() << ": " << (error ? error : "");
    // SQLite allocates the message; on success it is null, which sqlite3_free accepts.
    sqlite3_free(error);
  }
  sqlite3_close(db);
}

}  // namespace catalogue_testing
