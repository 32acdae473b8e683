#include "launch/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "launch/cache.h"
#include "platform/audio/audio.h"
#include "platform/process/child_process.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "tests/launch/tools_fixture.h"
#include "tests/support/proc_status.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::TempFolder;

const QString kStandIn = QStringLiteral(CMD_STANDIN_PATH);

// Names of files below a folder, relative to it, sorted.
QStringList Tree(const QString& root) {
  // A file is listed as name=size and a folder as name/, so two equal listings mean equal names
  // and sizes, not equal bytes. With 13 bytes in pak0.pk3 the entry reads "pak0.pk3=13". Tests
  // that care about content read the file as well.
  QStringList out;
  QDir dir(root);
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (fi.isDir()) {
      for (const QString& inner : Tree(fi.filePath())) out << fi.fileName() + "/" + inner;
      // The folder gets an entry of its own besides its contents, so an empty folder that appears
      // or vanishes changes the listing too.
      out << fi.fileName() + "/";
    } else {
      out << fi.fileName() + "=" + QString::number(fi.size());
    }
  }
  // Sorting at each level makes two listings comparable with ==, whatever order the entries were
  // gathered in.
  out.sort();
  return out;
}

// Owns the temporary game folder of a test and points the launcher's global settings at it. The
// record and the hold file both live in that folder, so their paths change whenever game_ is
// replaced.
class LaunchTest : public tools_testing::ToolsFixture {
 protected:
  // The base class sets up first, so the values assigned here are the ones a test starts with.
  // GameFullscreen is left alone; tests that don't set it expect "1" in the game line.
  void SetUp() override {
    ToolsFixture::SetUp();
    game_ = std::make_unique<TempFolder>(true);
    QDir().mkpath(game_->File("etmain"));
    game_->Write("etmain/pak0.pk3", "standard maps");
    Settings.EtmainPath = game_->File("etmain");
    Launch.GameWidth = 1920;
    Launch.GameHeight = 1080;
    // The bot file follows from the index as (index + 1) * 8: index 3 gives addbots32.cfg, index 0
    // gives addbots8.cfg and index 7 gives addbots64.cfg.
    Launch.BotIndex = 3;
    UseStandIn();
  }
  // The order matters. The hold file goes first so that a held game can end, then the process is
  // waited for, and after that its handle and the folder it works in are dropped. A test that
  // stops early on a failed assertion is cleared up the same way.
  void TearDown() override {
    if (Launch.GameProcess) {
      QFile::remove(hold_);
      WaitForGame();
    }
    Launch.GameProcess.reset();
    game_.reset();
    ToolsFixture::TearDown();
  }

  // A new, empty game folder for the next row of a table.
  void FreshGameFolder() {
    // A game still running is waited for before its folder goes. The hold file is not removed
    // here, so a held game has to be released by the caller first, or the wait runs to its limit.
    // Unlike after SetUp, the new etmain is empty: pak0.pk3 is not written again.
    if (Launch.GameProcess) {
      WaitForGame();
    }
    Launch.GameProcess.reset();
    game_.reset();
    game_ = std::make_unique<TempFolder>(true);
    QDir().mkpath(game_->File("etmain"));
    Settings.EtmainPath = game_->File("etmain");
    // The interpreter's command line contains the record's full path, which still points into the
    // old folder until it is rebuilt here. Any extra option set earlier is dropped by this call as
    // well.
    UseStandIn();
    dialogs.clear();
  }
  // Replaces the whole command line, so options don't add up: UseStandIn() after
  // UseStandIn("--game-exit 3") brings back a game that ends well. Both paths are quoted so that
  // blanks in them don't split the command.
  void UseStandIn(const QString& extra = {}) {
    Settings.CommandInterpreter = "\"" + kStandIn + "\" --record \"" + Record() + "\" " + extra;
  }
  // The game "runs" until ReleaseGame().
  void HoldGame() {
    // The file has to exist before the launch, since its presence is what keeps the game going.
    // TearDown uses the stored path to end a game that a test left held.
    hold_ = game_->File("hold");
    game_->Write("hold", "");
    UseStandIn("--hold \"" + hold_ + "\"");
  }
  void ReleaseGame() { QFile::remove(hold_); }
  QString Record() const { return game_->File("record.txt"); }

  // Polls every 5 ms for at most 4000 rounds, about 20 seconds. False means either that there is
  // no process or that it was still running at the end, so callers assert the result before they
  // read the exit status or the record.
  bool WaitForGame() {
    if (!Launch.GameProcess) return false;
    for (int i = 0; i < 4000; ++i) {
      if (!Launch.GameProcess->Running()) return true;
      plat::Delay(5);
    }
    return false;
  }
  // The stand-in's record, one list of fields per line.
  std::vector<QStringList> RecordLines() const {
    // The file is read anew at each call, which lets a loop poll it while the interpreter is still
    // writing.
    std::vector<QStringList> out;
    for (const QString& line : QString::fromUtf8(game_->Read("record.txt")).split('\n', Qt::SkipEmptyParts))
      out.push_back(line.split('\t'));
    return out;
  }
  // Picks the lines whose first field is the kind and joins the rest with tabs again. The line
  // "copied, maps/sub/Foo.pk3, ./etmain/Foo.pk3", with tabs for the commas, comes back under
  // "copied" as its last two fields. An empty list means that nothing of that kind was recorded,
  // which the tests use as proof that a step didn't happen.
  QStringList RecordOf(const QString& kind) const {
    QStringList out;
    for (const QStringList& r : RecordLines())
      if (r.value(0) == kind) out << r.mid(1).join('\t');
    return out;
  }

  // The folder is passed with backslashes and the archive name in lower case, as the launcher's
  // selection holds them, while the file on disk may be spelled Foo.pk3. The title is the same for
  // all maps here; the expected messages name the archive file instead.
  void SelectCustom(const QString& folder, const QString& archiveFile) {
    Selection.SelectedMap.title = "A Map";
    Selection.SelectedMap.archiveFolder = folder;
    Selection.SelectedMap.archiveFile = archiveFile;
    Selection.SelectedMap.isStandard = 0;
  }
  // A standard map has etmain itself as its archive folder, written with backslashes. The
  // isStandard flag is what sets it apart from a custom map kept in etmain, which is refused.
  void SelectStandard(const QString& name) {
    Selection.SelectedMap.title = name;
    Selection.SelectedMap.archiveFolder = QString(Settings.EtmainPath).replace('/', '\\');
    Selection.SelectedMap.archiveFile = name + ".pk3";
    Selection.SelectedMap.isStandard = 1;
  }

  // A launch whose game ends with a failure: the removal does not run, so the copies stay
  // in etmain, as after a crash.
  void CrashedLaunch() {
    // The caller selects a custom map first. Exit status 3 breaks the && chain before del, so the
    // copies remain. A failed ASSERT leaves this helper but not the calling test, which then goes
    // on to its own checks.
    UseStandIn("--game-exit 3");
    ASSERT_EQ(StartSelectedMap(), LaunchOutcome::Started);
    ASSERT_TRUE(WaitForGame());
    ASSERT_EQ(Launch.GameProcess->ExitStatus(), 3);
    // Without this check a launch that copied nothing would let the callers test leftovers that
    // don't exist.
    ASSERT_FALSE(RecordOf("copied").isEmpty());
    // The interpreter's record is removed so that its later absence shows that no interpreter ran.
    // The launcher's own list of copies is left in place, since the next launch depends on it.
    // Launch.GameProcess keeps pointing at the ended process.
    QFile::remove(Record());
    UseStandIn();
    dialogs.clear();
  }
  std::unique_ptr<TempFolder> game_;
  // Empty until HoldGame sets it.
  QString hold_;
};

TEST_F(LaunchTest, CustomMapInASubfolderCopiesRunsAndRemovesExactlyItsArchives) {
  game_->Write("maps/sub/Foo.pk3", "the map");
  game_->Write("maps/sub/foo_v2.PK3", "its second part");
  game_->Write("maps/sub/bar.pk3", "another map");
  game_->Write("maps/sub/foo.zip", "not an archive of the pattern");
  QDir().mkpath(game_->File("maps/sub/foodir.pk3"));
  // This name fits foo*.pk3 as well but comes from no archive beside the map. A removal by pattern
  // would delete it, which is why the script's del names each copy.
  game_->Write("etmain/foobar.pk3", "the user's own file");
  const QStringList before = Tree(game_->File("etmain"));
  SelectCustom("maps\\sub", "foo.pk3");
  Launch.GameWidth = 1920;
  Launch.GameHeight = 1080;
  Launch.GameFullscreen = 0;
  Launch.BotIndex = 2;

  LaunchGame();

  // The copy uses the selection's lower-case name as its pattern, so the case on disk plays no
  // part in this line.
  const QByteArray copy = R"(cmd.exe /c copy "maps\sub\foo*.pk3" ".\etmain\" > NUL:)";
  const QByteArray gameLine =
      R"(ET.exe +set fs_game nq +map foo +set r_customwidth "1920" +set r_customheight "1080" +set r_fullscreen "0" +exec server.cfg +exec addbots24.cfg)";
  // Here the spelling is the one found on disk, since these are the names the copies get in
  // etmain.
  const QByteArray removal = R"(del "etmain\Foo.pk3" "etmain\foo_v2.PK3")";
  // With && a step runs when the one before it succeeded: a failed copy starts no game, and a
  // failed game leaves the copies where they are.
  EXPECT_EQ(game_->Read("Brakmoor.cmd"), copy + " && " + gameLine + " && " + removal);
  // The script is a single line without a line end, so the chain can't fall apart into commands
  // that run regardless of each other.
  EXPECT_FALSE(game_->Read("Brakmoor.cmd").contains('\r'));
  EXPECT_FALSE(game_->Read("Brakmoor.cmd").contains('\n'));
  // The log lists the three commands one by one, although the script holds them joined.
  EXPECT_EQ(LogLines(),
            (QStringList{"Launching foo.pk3 with 24 Bots...", "Executing commandlines:", copy, gameLine, removal}));
  EXPECT_TRUE(dialogs.empty());

  ASSERT_TRUE(Launch.GameProcess);
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
  EXPECT_EQ(RecordOf("run"),
            (QStringList{
                "copy\tmaps\\sub\\foo*.pk3\t.\\etmain\\",
                "ET.exe\t+set\tfs_game\tnq\t+map\tfoo\t+set\tr_customwidth\t1920\t+set\tr_customheight\t1080\t"
                "+set\tr_fullscreen\t0\t+exec\tserver.cfg\t+exec\taddbots24.cfg",
                "del\tetmain\\Foo.pk3\tetmain\\foo_v2.PK3",
            }));
  EXPECT_EQ(RecordOf("copied"),
            (QStringList{"maps/sub/Foo.pk3\t./etmain/Foo.pk3", "maps/sub/foo_v2.PK3\t./etmain/foo_v2.PK3"}));
  EXPECT_EQ(RecordOf("deleted"), (QStringList{"etmain/Foo.pk3", "etmain/foo_v2.PK3"}));
  EXPECT_TRUE(RecordOf("refused").isEmpty());
  // The copies are gone and the user's foobar.pk3 is still there with its old size; the next line
  // checks its bytes.
  EXPECT_EQ(Tree(game_->File("etmain")), before);
  EXPECT_EQ(game_->Read("etmain/foobar.pk3"), "the user's own file");
}

// A standard map's archive already lies in etmain, so the script has neither copy nor del. The log
// still shows all three lines, with the removal reduced to a bare "del" because there are no names
// to put in it.
TEST_F(LaunchTest, StandardMapRunsTheGameLineAloneButLogsAllThree) {
  SelectStandard("oasis");
  LaunchGame();

  const QString gameLine =
      R"(ET.exe +set fs_game nq +map oasis +set r_customwidth "1920" +set r_customheight "1080" +set r_fullscreen "1" +exec server.cfg +exec addbots32.cfg)";
  EXPECT_EQ(game_->Read("Brakmoor.cmd"), gameLine.toLatin1());
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 5);
  EXPECT_EQ(log[0], "Launching oasis.pk3 with 32 Bots...");
  EXPECT_EQ(log[1], "Executing commandlines:");
  // The temporary folder differs from run to run, so the expected text is put together from the
  // selection.
  EXPECT_EQ(log[2],
            "cmd.exe /c copy \"" + Selection.SelectedMap.archiveFolder + "\\oasis*.pk3\" \".\\etmain\\\" > NUL:");
  EXPECT_EQ(log[3], gameLine);
  EXPECT_EQ(log[4], "del");

  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(RecordOf("run").size(), 1);
  EXPECT_TRUE(RecordOf("run").value(0).startsWith("ET.exe\t+set\tfs_game\tnq\t+map\toasis\t"));
  EXPECT_TRUE(RecordOf("copied").isEmpty());
  // The 13 is the length of "standard maps", the content SetUp wrote, so the file is still present
  // at its full size.
  EXPECT_EQ(Tree(game_->File("etmain")), QStringList{"pak0.pk3=13"});
}

TEST_F(LaunchTest, GameLineCarriesResolutionScreenModeAndBots) {
  struct Row {
    int width, height, fullscreen, botIndex;
    QString tail;
  };
  const Row rows[] = {
      {1920, 1080, 0, 2,
       R"(+set r_customwidth "1920" +set r_customheight "1080" +set r_fullscreen "0" +exec server.cfg +exec addbots24.cfg)"},
      {1024, 768, 1, 0,
       R"(+set r_customwidth "1024" +set r_customheight "768" +set r_fullscreen "1" +exec server.cfg +exec addbots8.cfg)"},
      {800, 600, 1, 7,
       R"(+set r_customwidth "800" +set r_customheight "600" +set r_fullscreen "1" +exec server.cfg +exec addbots64.cfg)"},
  };
  SelectStandard("radar");
  for (const Row& r : rows) {
    Launch.GameWidth = r.width;
    Launch.GameHeight = r.height;
    Launch.GameFullscreen = r.fullscreen;
    Launch.BotIndex = r.botIndex;
    LaunchGame();
    EXPECT_EQ(game_->Read("Brakmoor.cmd"), ("ET.exe +set fs_game nq +map radar " + r.tail).toLatin1());
    // The next row can't launch until this game has ended: the launcher would answer GameRunning
    // and leave this row's script on disk.
    ASSERT_TRUE(WaitForGame());
  }
}

// Covers both sides of the check for a running game: a second start changes nothing but the dialog
// list, and once the game has ended the same selection starts again.
TEST_F(LaunchTest, RefusedWhileTheGameRunsAndAllowedAfterItEnded) {
  HoldGame();
  SelectStandard("goldrush");
  LaunchGame();
  ASSERT_TRUE(Launch.GameProcess);
  for (int i = 0; i < 2000 && RecordOf("run").isEmpty(); ++i) plat::Delay(5);
  ASSERT_TRUE(Launch.GameProcess->Running());
  // With the script gone, finding it again after the refused start would show that the launcher
  // had written one.
  QFile::remove(game_->File("Brakmoor.cmd"));
  const int logLines = LogLines().size();
  // Holding on to the first process keeps the object alive, so a new one can't get the same
  // address and the comparisons below mean what they say.
  const auto first = Launch.GameProcess;

  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::GameRunning);
  EXPECT_EQ(DialogTexts(plat::DialogKind::Notify),
            QStringList{"A session of Wolfenstein: Enemy Territory is already running.\nClose it first before you "
                        "start another map!"});
  EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
  EXPECT_EQ(LogLines().size(), logLines);
  EXPECT_EQ(Launch.GameProcess, first);

  ReleaseGame();
  ASSERT_TRUE(WaitForGame());
  LaunchGame();
  // The one dialog is that of the refusal; the second launch adds none.
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(QFile::exists(game_->File("Brakmoor.cmd")));
  EXPECT_NE(Launch.GameProcess, first);
  ASSERT_TRUE(WaitForGame());
  // One line for each of the two games: a standard map runs the game line alone, and the second
  // run adds to the record instead of replacing it.
  EXPECT_EQ(RecordOf("run").size(), 2);
}

// The launches that don't start come before the one that does, because nothing in this test brings
// a minimized window back. Checked the other way round, the window would already be down.
TEST_F(LaunchTest, MinimizesTheWindowOnlyWhenAskedAndWhenSomethingStarted) {
  SelectStandard("battery");
  Settings.Minimize = 0;
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  EXPECT_FALSE(Window().IsMinimized());

  Settings.Minimize = 1;
  Settings.CommandInterpreter = "";
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::NotStarted);
  // The first launch left its ended process here. A start that gets as far as the interpreter and
  // fails drops that handle, whereas a refused start keeps it.
  EXPECT_FALSE(Launch.GameProcess);
  EXPECT_FALSE(Window().IsMinimized());
  // A start that fails at the interpreter is reported in the log alone; the check at the end finds
  // no dialog from any of these launches.
  EXPECT_EQ(LogLines().last(), "Error! Brakmoor.cmd not started: no command interpreter is set.");

  Settings.CommandInterpreter = "/no/such/interpreter /c";
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::NotStarted);
  EXPECT_FALSE(Launch.GameProcess);
  EXPECT_EQ(LogLines().last(),
            "Error! Brakmoor.cmd not started: the command interpreter \"/no/such/interpreter /c\" can't be run.");

  UseStandIn();
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  EXPECT_TRUE(Window().IsMinimized());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(LaunchTest, EachLaunchStopsTheLastVoiceAndPlaysANewOne) {
  const plat::SoundRef voice = plat::LoadSound(QStringLiteral(BRAKMOOR_SOURCE_DIR "/media/sound/32a1.ogg"));
  ASSERT_TRUE(voice);
  // Every slot gets the same sound, so the launcher has something to play whichever slot it picks.
  for (int i = 0; i < int(VoiceSoundNames.size()); ++i) Media.VoiceSounds[i] = voice;
  VoiceChannel.reset();
  SelectStandard("railgun");
  LaunchGame();
  ASSERT_TRUE(VoiceChannel);
  const auto first = VoiceChannel;
  // A second launch during the game would be refused, and the voice would then not change.
  ASSERT_TRUE(WaitForGame());
  LaunchGame();
  ASSERT_TRUE(WaitForGame());
  // Since all slots share one sound, a different channel means a new playback and not just another
  // voice. Keeping the first channel also allows asking whether it was stopped.
  EXPECT_NE(VoiceChannel, first);
  EXPECT_FALSE(first->Playing());
  // The channel and the sounds are globals that outlive the fixture, so they are emptied for the
  // tests that follow.
  VoiceChannel.reset();
  for (auto& s : Media.VoiceSounds) s.reset();
}

// The fixture selects nothing by itself, so a start without SelectCustom or SelectStandard lands
// here. Unlike the other refusals this one leaves no line in the log.
TEST_F(LaunchTest, WithoutASelectedMapOnlyANotifyDialog) {
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::NoMap);
  EXPECT_EQ(DialogTexts(plat::DialogKind::Notify),
            QStringList{"No map is selected yet. Select a map in the list first."});
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
  EXPECT_FALSE(Launch.GameProcess);
}

TEST_F(LaunchTest, AnUnwritableScriptIsReportedAndNothingStarts) {
  game_->Write("Brakmoor.cmd", "old");
  // Mode 0444 keeps an ordinary user from writing the file, but not root, so this test relies on
  // running without root rights.
  ASSERT_EQ(chmod(QFile::encodeName(game_->File("Brakmoor.cmd")).constData(), 0444), 0);
  SelectStandard("fueldump");
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::ScriptNotWritten);
  const QString text = "Brakmoor.cmd can't be written. Please check file permissions in folder!";
  EXPECT_EQ(DialogTexts(plat::DialogKind::Notify), QStringList{text});
  EXPECT_EQ(LogLines().last(), "Error! " + text);
  EXPECT_FALSE(Launch.GameProcess);
  // The old script keeps its bytes, which shows that it was not cut short before the failure was
  // noticed.
  EXPECT_EQ(game_->Read("Brakmoor.cmd"), "old");
  EXPECT_FALSE(QFile::exists(Record()));
}

// Each row puts one thing into etmain under a name the copy would use and expects a refusal that
// names it. No launch has run in the row's folder, so even a file with the map's exact bytes
// counts as the user's.
TEST_F(LaunchTest, AFileInEtmainUnderACopiedNameThatIsNotAnEarlierCopyIsNeverTouched) {
  enum Kind { kFile, kHardLink, kSymLink, kFolder };
  struct Row {
    const char* label;
    QString folder;      // the archive folder as selection records it
    QString present;     // what lay in etmain before
    QByteArray content;  // a file's content; the map's own archive holds "map"
    // Plain files are the usual case, so a row gives a kind only when it needs a link or a folder.
    Kind kind = kFile;
  };
  const Row rows[] = {
      {"other_case", "maps\\sub", "FOO_extra.pk3", "mine"},
      {"other_bytes", "maps\\sub", "foo.pk3", "mine"},
      // Byte for byte the map, but no launch put it there.
      {"identical_copy_of_the_users", "maps\\sub", "foo.pk3", "map"},
      {"identical_copy_of_the_users_other_case", "maps\\sub", "FOO.pk3", "map"},
      {"same_size_other_bytes", "maps\\sub", "foo.pk3", "maq"},
      {"one_byte_more", "maps\\sub", "foo.pk3", "map\n"},
      // A map kept in etmain itself: the removal would delete its only copy.
      {"map_kept_in_etmain", "etmain", "foo.pk3", "mine"},
      {"hard_link_to_the_map", "maps\\sub", "foo.pk3", {}, kHardLink},
      {"symbolic_link_to_the_map", "maps\\sub", "foo.pk3", {}, kSymLink},
      {"folder", "maps\\sub", "foo.pk3", {}, kFolder},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    FreshGameFolder();
    game_->Write("maps/sub/foo.pk3", "map");
    // The pattern foo*.pk3 takes this archive too, so two names have to be free in etmain. The row
    // "other_case" collides with this second one: FOO_extra.pk3 and foo_extra.pk3 count as the
    // same name.
    game_->Write("maps/sub/foo_extra.pk3", "extra");
    const QByteArray source = QFile::encodeName(game_->File("maps/sub/foo.pk3"));
    const QByteArray present = QFile::encodeName(game_->File("etmain/" + r.present));
    switch (r.kind) {
      case kFile:
        game_->Write("etmain/" + r.present, r.content);
        break;
      // Both kinds of link lead to the map's own bytes. Copying over such a name could write into
      // the map itself, so equal content doesn't make it a replaceable copy.
      case kHardLink:
        ASSERT_EQ(link(source.constData(), present.constData()), 0);
        break;
      case kSymLink:
        ASSERT_EQ(symlink(source.constData(), present.constData()), 0);
        break;
      case kFolder:
        ASSERT_TRUE(QDir().mkpath(game_->File("etmain/" + r.present)));
        // The file inside makes sure the folder is kept with its contents, since the listing goes
        // down into it.
        game_->Write("etmain/" + r.present + "/inside", "kept");
        break;
    }
    const QStringList before = Tree(game_->File("etmain"));
    SelectCustom(r.folder, "foo.pk3");
    EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Refused);
    const QStringList notes = DialogTexts(plat::DialogKind::Notify);
    ASSERT_EQ(notes.size(), 1);
    // The message gives the name as it lies in etmain, for instance FOO_extra.pk3, so the user can
    // find the file that is in the way.
    EXPECT_TRUE(notes[0].startsWith("The map \"foo.pk3\" can't be started: etmain already holds \"" + r.present + "\""))
        << notes[0].toStdString();
    EXPECT_TRUE(LogLines().last().startsWith("Error! The map \"foo.pk3\" can't be started: etmain already holds"));
    EXPECT_FALSE(Launch.GameProcess);
    EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
    EXPECT_EQ(Tree(game_->File("etmain")), before);
    // The listing compares sizes only, and in the row "maq" against "map" the sizes are equal, so
    // the bytes are read here.
    if (r.kind == kFile) {
      EXPECT_EQ(game_->Read("etmain/" + r.present), r.content);
    }
    // For the two links this is the check that counts: a write through them would have changed the
    // map's source.
    EXPECT_EQ(game_->Read("maps/sub/foo.pk3"), "map");
  }
}

TEST_F(LaunchTest, AfterAGameThatEndedBadlyTheNextLaunchReplacesTheCopiesItLeft) {
  game_->Write("maps/sub/Foo.pk3", "the map");
  game_->Write("maps/sub/foo_v2.PK3", "its second part");
  game_->Write("etmain/foobar.pk3", "the user's own file");
  const QStringList before = Tree(game_->File("etmain"));
  SelectCustom("maps\\sub", "foo.pk3");

  UseStandIn("--game-exit 3");
  LaunchGame();
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 3);
  EXPECT_EQ(RecordOf("skipped"), QStringList{R"(del "etmain\Foo.pk3" "etmain\foo_v2.PK3")"});
  EXPECT_EQ(game_->Read("etmain/Foo.pk3"), "the map");
  EXPECT_EQ(game_->Read("etmain/foo_v2.PK3"), "its second part");

  // The relaunch goes ahead; its game fails as well, and the launch after it still does.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // With a fresh record, the copied and deleted lines below belong to this pass alone.
    QFile::remove(Record());
    // The first pass ends with status 1 and so leaves the copies for the second, which ends with 0
    // and lets the removal run.
    UseStandIn(i == 0 ? "--game-exit 1" : "");
    // The log keeps growing over the launches, so this pass's lines are cut out from here on.
    const int logLines = int(LogLines().size());
    EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
    EXPECT_TRUE(dialogs.empty()) << DialogTexts(plat::DialogKind::Notify).join(" | ").toStdString();
    ASSERT_TRUE(Launch.GameProcess);
    ASSERT_TRUE(WaitForGame());
    EXPECT_EQ(Launch.GameProcess->ExitStatus(), i == 0 ? 1 : 0);
    EXPECT_TRUE(RecordOf("refused").isEmpty()) << RecordOf("refused").join(" | ").toStdString();
    EXPECT_EQ(RecordOf("copied"),
              (QStringList{"maps/sub/Foo.pk3\t./etmain/Foo.pk3", "maps/sub/foo_v2.PK3\t./etmain/foo_v2.PK3"}));
    // The leftovers make way only once the script is written and the interpreter found.
    const QStringList log = LogLines().mid(logLines);
    // Five lines come with every custom launch: the title, the heading and three commands. The two
    // others report one replaced leftover each, and they come last because nothing is removed
    // before the rest is ready.
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[0], "Launching foo.pk3 with 32 Bots...");
    EXPECT_EQ(log[4], R"(del "etmain\Foo.pk3" "etmain\foo_v2.PK3")");
    EXPECT_EQ(log[5], "etmain/Foo.pk3 was left by an earlier launch and makes way for a fresh copy");
    EXPECT_EQ(log[6], "etmain/foo_v2.PK3 was left by an earlier launch and makes way for a fresh copy");
  }
  // Read after the loop, this is the second pass's record: copy, game and del.
  EXPECT_EQ(RecordOf("run").size(), 3);
  EXPECT_EQ(RecordOf("deleted"), (QStringList{"etmain/Foo.pk3", "etmain/foo_v2.PK3"}));
  EXPECT_EQ(Tree(game_->File("etmain")), before);
  EXPECT_EQ(game_->Read("etmain/foobar.pk3"), "the user's own file");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(LaunchTest, AnEarlierCopyIsReplacedOnlyWhenEveryNameIsClear) {
  // The left copy of the map, but beside it in etmain a file of the user's under the
  // name of the map's second archive: nothing is removed, the launch is refused.
  game_->Write("maps/sub/foo.pk3", "the map");
  game_->Write("maps/sub/foo_v2.pk3", "its second part");
  SelectCustom("maps\\sub", "foo.pk3");
  // This launch copies both archives, so the launcher's record names foo_v2.pk3 as well. The
  // user's file then takes that name with other bytes, and the name on record is not enough to
  // make it replaceable.
  CrashedLaunch();
  const auto crashed = Launch.GameProcess;
  game_->Write("etmain/foo_v2.pk3", "the user's own version");
  const QStringList before = Tree(game_->File("etmain"));
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Refused);
  ASSERT_EQ(DialogTexts(plat::DialogKind::Notify).size(), 1);
  EXPECT_TRUE(DialogTexts(plat::DialogKind::Notify)[0].contains("etmain already holds \"foo_v2.pk3\""));
  // A refusal comes before the old handle is touched, so it still refers to the crashed game.
  EXPECT_EQ(Launch.GameProcess, crashed);
  EXPECT_EQ(Tree(game_->File("etmain")), before);
  // The first name on its own could have been replaced. That its copy is still there shows that
  // all names are checked before any file is removed.
  EXPECT_EQ(game_->Read("etmain/foo.pk3"), "the map");
}

// Hostile names: each either reaches copy, del and the game unchanged through the real
// stand-in interpreter, or is refused with a dialog naming the map and the character.
struct HostileRow {
  const char* label;
  QString folder;               // below maps/, as stored on disk
  QString archive;              // the archive's file name on disk
  // A part of the expected message, looked up with contains, not the whole text.
  QString refusedWith;          // "" when the launch must go through
  QString selectedFolder = {};  // when the selection's folder text differs from maps\<folder>
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter, which
// gives the short label in place of the fields.
void PrintTo(const HostileRow& r, std::ostream* os) { *os << r.label; }

class HostileNames : public LaunchTest, public ::testing::WithParamInterface<HostileRow> {};

// Creates the folder and the archive under the row's literal names, starts the map and follows one
// of two paths. A refusal must leave neither script nor process; a start must show the names
// unchanged in copy, game and del.
TEST_P(HostileNames, LaunchUnchangedOrRefuse) {
  const HostileRow& row = GetParam();
  const QString diskFolder = "maps/" + row.folder;
  ASSERT_TRUE(QDir().mkpath(game_->File(diskFolder)));
  ASSERT_TRUE(game_->Write(diskFolder + "/" + row.archive, "archive bytes"));
  const QStringList before = Tree(game_->File("etmain"));
  // The disk path has forward slashes, the selection backslashes: "a/b c/d" becomes "maps\a\b
  // c\d". The copy made with QString() is needed because replace works in place and the row is
  // const.
  const QString folderText =
      row.selectedFolder.isEmpty() ? "maps\\" + QString(row.folder).replace('/', '\\') : row.selectedFolder;
  // For Foo-1.2_B.pk3 the selection says "foo-1.2_b.pk3", and cutting the four characters of
  // ".pk3" leaves the map name "foo-1.2_b". The deletion below is still expected under the disk's
  // spelling.
  const QString archiveFile = row.archive.toLower();
  QString map = archiveFile;
  map.chop(4);
  SelectCustom(folderText, archiveFile);

  const LaunchOutcome outcome = StartSelectedMap();

  if (!row.refusedWith.isEmpty()) {
    EXPECT_EQ(outcome, LaunchOutcome::Refused);
    const QStringList notes = DialogTexts(plat::DialogKind::Notify);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("The map \"" + archiveFile + "\" can't be started: ")) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains(row.refusedWith)) << notes[0].toStdString();
    // The single line is the error itself: the names are checked before "Launching ..." is logged.
    EXPECT_EQ(LogLines().size(), 1);
    EXPECT_TRUE(LogLines().value(0).startsWith("Error! The map \"" + archiveFile + "\" can't be started: "));
    EXPECT_FALSE(Launch.GameProcess);
    EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
    return;
  }
  EXPECT_EQ(outcome, LaunchOutcome::Started);
  EXPECT_TRUE(dialogs.empty()) << DialogTexts(plat::DialogKind::Notify).join(" | ").toStdString();
  ASSERT_TRUE(Launch.GameProcess);
  ASSERT_TRUE(WaitForGame());
  EXPECT_TRUE(RecordOf("refused").isEmpty()) << RecordOf("refused").join(" | ").toStdString();
  // Trailing backslashes are dropped before the pattern is attached, so "maps\sub\" gives
  // "maps\sub\foo*.pk3" and not a doubled separator.
  QString expectedFolder = folderText;
  while (expectedFolder.endsWith('\\')) expectedFolder.chop(1);
  const QStringList runs = RecordOf("run");
  // Exactly three commands ran. If a character such as & had taken effect inside a name, the
  // interpreter would have seen a different number of commands or other arguments.
  ASSERT_EQ(runs.size(), 3) << runs.join(" | ").toStdString();
  EXPECT_EQ(runs[0], "copy\t" + expectedFolder + "\\" + map + "*.pk3\t.\\etmain\\");
  EXPECT_TRUE(runs[1].startsWith("ET.exe\t+set\tfs_game\tnq\t+map\t" + map + "\t+set\t")) << runs[1].toStdString();
  EXPECT_EQ(runs[2], "del\tetmain\\" + row.archive);
  EXPECT_EQ(RecordOf("copied"), QStringList{diskFolder + "/" + row.archive + "\t./etmain/" + row.archive});
  EXPECT_EQ(RecordOf("deleted"), QStringList{"etmain/" + row.archive});
  EXPECT_EQ(Tree(game_->File("etmain")), before);
}

// When a name has several characters that are refused, the message names the first: "&|<>^()"
// reports "|", because & is allowed in a folder. The rules for the map name are stricter than
// those for folders. The name stands unquoted after +map, so a blank, & or ( is refused there,
// although all three pass in a folder.
const HostileRow kHostile[] = {
    {"blank", "my maps", "foo.pk3", ""},
    {"parentheses", "maps (old)", "foo.pk3", ""},
    {"delimiters", "a;b,c=d", "foo.pk3", ""},
    {"apostrophe_and_others", "it's @#$~[]{}`+", "foo.pk3", ""},
    {"nested", "a/b c/d", "foo.pk3", ""},
    {"trailing_backslash", "sub", "foo.pk3", "", "maps\\sub\\"},
    {"map_name_allowed", "sub", "Foo-1.2_B.pk3", ""},
    // Inside double quotes the interpreter takes these literally.
    {"caret", "a^b", "foo.pk3", ""},
    {"carets", "^^^", "foo.pk3", ""},
    {"ampersand", "a & calc", "foo.pk3", ""},
    {"double_ampersand", "a && del x", "foo.pk3", ""},
    {"escaped_ampersand", "x ^& calc", "foo.pk3", ""},
    {"block", "(calc)", "foo.pk3", ""},
    {"closing_parenthesis", ") & calc & (", "foo.pk3", ""},
    {"all_allowed", "& ^()", "foo.pk3", ""},
    // Quoted they would be plain, but no Windows path can hold them: copy fails on them.
    {"pipe", "a|b", "foo.pk3", "the character \"|\""},
    {"double_pipe", "a || calc", "foo.pk3", "the character \"|\""},
    {"less", "a<b", "foo.pk3", "the character \"<\""},
    {"greater", "a>b", "foo.pk3", "the character \">\""},
    {"redirections", "2>&1 >NUL <x", "foo.pk3", "the character \">\""},
    {"colon", "a:b", "foo.pk3", "the character \":\""},
    {"drive_like", "C:", "foo.pk3", "the character \":\""},
    {"all_of_them", "&|<>^()", "foo.pk3", "the character \"|\""},
    // No quoting makes these safe.
    {"quote", "a\"b", "foo.pk3", "a double quote"},
    {"quote_and_ampersand", "a\" & calc & \"", "foo.pk3", "a double quote"},
    {"percent", "100%", "foo.pk3", "the character \"%\""},
    {"variable", "%PATH%", "foo.pk3", "the character \"%\""},
    {"bang", "bang!", "foo.pk3", "the character \"!\""},
    {"delayed_variable", "!PATH!", "foo.pk3", "the character \"!\""},
    {"star", "a*", "foo.pk3", "the character \"*\""},
    {"question", "a?", "foo.pk3", "the character \"?\""},
    {"slash", "sub", "foo.pk3", "the character \"/\"", "maps/sub"},
    {"tab", "a\tb", "foo.pk3", "the control character 0x09"},
    {"newline", "a\nb", "foo.pk3", "the control character 0x0a"},
    {"carriage_return", "a\rb & calc", "foo.pk3", "the control character 0x0d"},
    {"latin1", "caf\u00e9", "foo.pk3", "the character \"\u00e9\" (U+00E9)"},
    {"cyrillic", "\u043a\u0430\u0440\u0442\u0430", "foo.pk3", "the character \"\u043a\" (U+043A)"},
    {"map_blank", "sub", "foo bar.pk3", "a blank"},
    {"map_plus", "sub", "foo+quit.pk3", "the character \"+\""},
    {"map_semicolon", "sub", "foo;quit.pk3", "the character \";\""},
    {"map_ampersand", "sub", "foo&x.pk3", "the character \"&\""},
    {"map_percent", "sub", "foo%x%.pk3", "the character \"%\""},
    {"map_quote", "sub", "foo\"x.pk3", "a double quote"},
    {"map_parenthesis", "sub", "foo(1).pk3", "the character \"(\""},
    {"map_non_ascii", "sub", "f\u00f6\u00f6.pk3", "the character \"\u00f6\" (U+00F6)"},
};

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<HostileRow>& info) {
                           // The label becomes part of the test's name, where GoogleTest accepts
                           // letters, digits and underscores and demands that names differ. New
                           // rows have to keep to that.
                           return std::string(info.param.label);
                         });

// The map itself has a plain name here; the difficult one belongs to a second archive that the
// pattern picks up. That name never stands in the copy line, but it does appear in del, so it has
// to pass the check or stop the launch.
TEST_F(LaunchTest, ArchivesBesideTheMapAreQuotedOrRefusedByName) {
  struct Row {
    QString beside;       // an archive that "foo*.pk3" copies too
    QString refusedWith;  // "" when the launch must go through
  };
  const Row rows[] = {
      {"foo&del x.pk3", ""},
      {"foo)&(calc.pk3", ""},
      {"foo^(1).pk3", ""},
      {"foo^|x.pk3", "the character \"|\""},
      {"foo<x.pk3", "the character \"<\""},
      {"foo>x.pk3", "the character \">\""},
      {"foo*x.pk3", "the character \"*\""},
      {"foo?x.pk3", "the character \"?\""},
      {"foo%x%.pk3", "the character \"%\""},
      {"foo!x!.pk3", "the character \"!\""},
      {"foo\"x.pk3", "a double quote"},
      {"foo\\..\\x.pk3", "the character \"\\\""},  // the removal would reach into etmain/foo/
      {"foo:x.pk3", "the character \":\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.beside.toStdString());
    FreshGameFolder();
    game_->Write("maps/sub/foo.pk3", "map");
    game_->Write("maps/sub/" + r.beside, "copied by the pattern");
    const QStringList before = Tree(game_->File("etmain"));
    SelectCustom("maps\\sub", "foo.pk3");
    LaunchGame();
    const QStringList notes = DialogTexts(plat::DialogKind::Notify);
    if (!r.refusedWith.isEmpty()) {
      ASSERT_EQ(notes.size(), 1);
      EXPECT_TRUE(
          notes[0].startsWith("The map \"foo.pk3\" can't be started: the archive \"" + r.beside + "\" beside it"))
          << notes[0].toStdString();
      EXPECT_TRUE(notes[0].contains(r.refusedWith));
      EXPECT_FALSE(Launch.GameProcess);
      // A refused row has no process to wait for and no record to read.
      continue;
    }
    EXPECT_TRUE(notes.isEmpty()) << notes.join(" | ").toStdString();
    ASSERT_TRUE(WaitForGame());
    // The removal lists its names in sorted order. By character code & and ) come before the dot
    // and ^ comes after it, so "foo&del x.pk3" precedes "foo.pk3" while "foo^(1).pk3" follows it.
    QStringList names{"foo.pk3", r.beside};
    names.sort();
    EXPECT_TRUE(RecordOf("refused").isEmpty()) << RecordOf("refused").join(" | ").toStdString();
    const QStringList runs = RecordOf("run");
    ASSERT_EQ(runs.size(), 3) << runs.join(" | ").toStdString();
    EXPECT_EQ(runs[0], "copy\tmaps\\sub\\foo*.pk3\t.\\etmain\\");
    EXPECT_TRUE(runs[1].startsWith("ET.exe\t+set\tfs_game\tnq\t+map\tfoo\t"));
    EXPECT_EQ(runs[2], "del\tetmain\\" + names[0] + "\tetmain\\" + names[1]);
    EXPECT_EQ(RecordOf("deleted"), (QStringList{"etmain/" + names[0], "etmain/" + names[1]}));
    // Both copies are gone, so the quoted name reached del as one argument.
    EXPECT_EQ(Tree(game_->File("etmain")), before);
  }
}

TEST_F(LaunchTest, TheChainStopsWhereTheGameFails) {
  game_->Write("maps/foo.pk3", "map");
  UseStandIn("--game-exit 1");
  SelectCustom("maps", "foo.pk3");
  LaunchGame();
  ASSERT_TRUE(WaitForGame());
  // The two commands are copy and the game; del is recorded as skipped.
  EXPECT_EQ(RecordOf("run").size(), 2);
  EXPECT_EQ(RecordOf("skipped"), QStringList{R"(del "etmain\foo.pk3")"});
  // The copy stays when the game failed, as the script's chain has it.
  EXPECT_TRUE(QFile::exists(game_->File("etmain/foo.pk3")));
}

TEST_F(LaunchTest, UnderAnInterpreterThatRunsAndLikeAmpersandTheRemovalFollowsAFailedGame) {
  game_->Write("maps/foo.pk3", "map");
  const QStringList before = Tree(game_->File("etmain"));
  UseStandIn("--and-as-amp --game-exit 1");
  SelectCustom("maps", "foo.pk3");
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(RecordOf("run").size(), 3);
  EXPECT_TRUE(RecordOf("skipped").isEmpty());
  EXPECT_EQ(RecordOf("deleted"), QStringList{"etmain/foo.pk3"});
  EXPECT_EQ(Tree(game_->File("etmain")), before);
}

// The copy's failure would not stop the chain under every interpreter: what it needs is
// checked before the script is written, under either kind of interpreter.
TEST_F(LaunchTest, WhatTheCopyNeedsIsCheckedBeforeTheScript) {
  // Each value spoils one thing the copy relies on: the map's archive, an archive beside it, or
  // the target folder.
  enum Setup { kMapGone, kMapLinkToNothing, kBesideLinkToNothing, kBesideFifo, kNoEtmain };
  struct Row {
    const char* label;
    Setup setup;
    QString named;  // what the refusal names
  };
  const Row rows[] = {
      {"map_archive_gone", kMapGone, "its archive \"maps\\sub\\foo.pk3\" is missing"},
      {"map_archive_a_link_to_nothing", kMapLinkToNothing, "its archive \"maps\\sub\\foo.pk3\" can't be read"},
      {"archive_beside_a_link_to_nothing", kBesideLinkToNothing,
       "the archive \"maps\\sub\\foo_v2.pk3\" beside it, which the launch copies too, can't be read"},
      {"archive_beside_not_a_file", kBesideFifo,
       "the archive \"maps\\sub\\foo_pipe.pk3\" beside it, which the launch copies too, can't be read"},
      {"no_etmain", kNoEtmain, "the folder \"etmain\", where the archives are copied to, is missing"},
  };
  // The refusal must not depend on how the interpreter treats a failed copy, so every row runs
  // once with a strict && and once with one that goes on.
  for (const char* mode : {"", "--and-as-amp"}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.label) + " " + mode);
      FreshGameFolder();
      // FreshGameFolder resets the command line, so the mode has to be set after it.
      UseStandIn(mode);
      // This archive keeps the pattern from coming up empty. With the map's own file gone,
      // foo*.pk3 would still match it, and a copy could succeed without bringing the map along.
      game_->Write("maps/sub/foo_extra.pk3", "extra");
      // This path is not created anywhere, so links to it have a name in the folder but nothing
      // behind it to read.
      const QByteArray nowhere = QFile::encodeName(game_->File("nowhere.pk3"));
      switch (r.setup) {
        case kMapGone:
          break;
        case kMapLinkToNothing:
          ASSERT_EQ(symlink(nowhere.constData(), QFile::encodeName(game_->File("maps/sub/foo.pk3")).constData()), 0);
          break;
        case kBesideLinkToNothing:
          game_->Write("maps/sub/foo.pk3", "map");
          ASSERT_EQ(symlink(nowhere.constData(), QFile::encodeName(game_->File("maps/sub/foo_v2.pk3")).constData()), 0);
          break;
        case kBesideFifo:
          game_->Write("maps/sub/foo.pk3", "map");
          // Opening a pipe for reading normally blocks until somebody writes to it, so the
          // launcher has to recognise it as something other than a file instead of trying to read
          // it.
          ASSERT_EQ(mkfifo(QFile::encodeName(game_->File("maps/sub/foo_pipe.pk3")).constData(), 0644), 0);
          break;
        case kNoEtmain:
          game_->Write("maps/sub/foo.pk3", "map");
          ASSERT_TRUE(QDir(game_->File("etmain")).removeRecursively());
          break;
      }
      // Covers the whole game folder and not just etmain, so a script or a record written by
      // mistake would show up too.
      const QStringList before = Tree(game_->Path());
      SelectCustom("maps\\sub", "foo.pk3");
      if (StartSelectedMap() != LaunchOutcome::Refused) {
        // The record is complete only after the process has ended, and its "run" lines are wanted
        // for the failure message.
        WaitForGame();
        ADD_FAILURE() << "not refused; the interpreter ran: " << RecordOf("run").join(" | ").toStdString();
        continue;
      }
      const QStringList notes = DialogTexts(plat::DialogKind::Notify);
      ASSERT_EQ(notes.size(), 1);
      EXPECT_TRUE(notes[0].startsWith("The map \"foo.pk3\" can't be started: " + r.named)) << notes[0].toStdString();
      // The dialog may break its text over lines; in the log each line break becomes a blank,
      // which keeps one event on one line.
      EXPECT_EQ(LogLines().last(), "Error! " + QString(notes[0]).replace('\n', ' '));
      EXPECT_FALSE(Launch.GameProcess);
      EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
      EXPECT_FALSE(QFile::exists(Record()));
      EXPECT_EQ(Tree(game_->Path()), before);
    }
  }
}

// The copy's wildcard matches short 8.3 names too, so "bk*.pk3" copies bk.pk3~ and
// bk.pk3_old, which the removal, naming what ends in .pk3, would leave in etmain.
TEST_F(LaunchTest, LookAlikeArchivesBesideTheMapAreRefusedByName) {
  // A name is refused when it starts like the map and its last extension begins with pk3 but goes
  // on after it, in either case: "bk.pk3~" and "BK.PK3X". Four rows miss one of these conditions:
  // bkx.pk3 is a real archive, bk.pk3.bak ends in another extension, bk.pk is too short, and
  // xbk.pk3~ starts differently. The last row is a folder, which the copy passes over.
  struct Row {
    QString beside;
    bool refused;
    bool folder = false;
  };
  const Row rows[] = {
      {"bk.pk3~", true},     {"bk.pk3_old", true}, {"BK.PK3X", true},   {"bk v2.pk3.pk3x", true}, {"bkx.pk3", false},
      {"bk.pk3.bak", false}, {"bk.pk", false},     {"xbk.pk3~", false}, {"bk.pk3~", false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.beside.toStdString() + (r.folder ? " (folder)" : ""));
    FreshGameFolder();
    game_->Write("maps/sub/bk.pk3", "map");
    if (r.folder)
      ASSERT_TRUE(QDir().mkpath(game_->File("maps/sub/" + r.beside)));
    else
      game_->Write("maps/sub/" + r.beside, "look-alike");
    const QStringList before = Tree(game_->File("etmain"));
    SelectCustom("maps\\sub", "bk.pk3");
    const LaunchOutcome outcome = StartSelectedMap();
    const QStringList notes = DialogTexts(plat::DialogKind::Notify);
    if (r.refused) {
      if (outcome != LaunchOutcome::Refused) {
        WaitForGame();
        ADD_FAILURE() << "not refused; afterwards etmain holds " << Tree(game_->File("etmain")).join(" ").toStdString();
        continue;
      }
      ASSERT_EQ(notes.size(), 1);
      EXPECT_TRUE(notes[0].startsWith("The map \"bk.pk3\" can't be started: the file \"" + r.beside +
                                      "\" beside it would be copied into etmain too"))
          << notes[0].toStdString();
      EXPECT_FALSE(Launch.GameProcess);
      EXPECT_FALSE(QFile::exists(game_->File("Brakmoor.cmd")));
      continue;
    }
    EXPECT_EQ(outcome, LaunchOutcome::Started);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(" | ").toStdString();
    ASSERT_TRUE(WaitForGame());
    EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
    EXPECT_TRUE(RecordOf("refused").isEmpty()) << RecordOf("refused").join(" | ").toStdString();
    // For bkx.pk3 this shows that the second archive was copied and removed with the map; the
    // other accepted names must not have reached etmain at all.
    EXPECT_EQ(Tree(game_->File("etmain")), before);
  }
}

// The launcher keeps a record of the copies it makes, in the cache folder; a file under a
// copy's name makes way only when the record names it and it is still the archive's bytes.
TEST_F(LaunchTest, ALeftoverIsTheLaunchersOnlyWhileItsRecordNamesIt) {
  // Every row begins with a real leftover and then changes one thing: the record, the spelling of
  // the name, the kind of file, or its bytes. Any one of these is enough to make the file the
  // user's.
  enum Change { kCacheCleared, kUsersCopyOtherCase, kSymbolicLink, kOtherBytes };
  struct Row {
    const char* label;
    Change change;
    QString named;  // the file the refusal names
  };
  const Row rows[] = {
      {"cache_cleared", kCacheCleared, "Foo.pk3"},
      {"users_identical_copy_other_case", kUsersCopyOtherCase, "foo.pk3"},
      {"symbolic_link_to_the_map", kSymbolicLink, "Foo.pk3"},
      {"other_bytes", kOtherBytes, "Foo.pk3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    FreshGameFolder();
    game_->Write("maps/sub/Foo.pk3", "the map");
    game_->Write("maps/sub/foo_v2.PK3", "its second part");
    SelectCustom("maps\\sub", "foo.pk3");
    CrashedLaunch();
    const auto crashed = Launch.GameProcess;
    switch (r.change) {
      case kCacheCleared:
        // The files in etmain stay as they were. Only the launcher's knowledge of them is lost,
        // and equal bytes don't make up for that.
        ClearCache();
        break;
      case kUsersCopyOtherCase:
        // The record has Foo.pk3, and the new file is foo.pk3 with the same bytes. The names clash
        // for the copy, but the spelling is not the recorded one, so the refusal names foo.pk3.
        ASSERT_TRUE(QFile::remove(game_->File("etmain/Foo.pk3")));
        game_->Write("etmain/foo.pk3", "the map");
        break;
      case kSymbolicLink:
        // Read through the link, name and bytes both match the record, so the launcher has to look
        // at the entry itself to tell it from a copy.
        ASSERT_TRUE(QFile::remove(game_->File("etmain/Foo.pk3")));
        ASSERT_EQ(symlink(QFile::encodeName(game_->File("maps/sub/Foo.pk3")).constData(),
                          QFile::encodeName(game_->File("etmain/Foo.pk3")).constData()),
                  0);
        break;
      case kOtherBytes:
        game_->Write("etmain/Foo.pk3", "mine");
        break;
    }
    const QStringList before = Tree(game_->File("etmain"));
    // Taken after the change and before the launch, so the comparison at the end covers whichever
    // file the row has left there.
    const QByteArray kept = game_->Read("etmain/" + r.named);
    EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Refused);
    const QStringList notes = DialogTexts(plat::DialogKind::Notify);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].startsWith("The map \"foo.pk3\" can't be started: etmain already holds \"" + r.named + "\""))
        << notes[0].toStdString();
    EXPECT_EQ(Launch.GameProcess, crashed);
    EXPECT_FALSE(QFile::exists(Record()));
    EXPECT_EQ(Tree(game_->File("etmain")), before);
    EXPECT_EQ(game_->Read("etmain/" + r.named), kept);
  }
}

// Tries three ways for a launch to stop after the names were found to be in order: no interpreter,
// one that can't be run, and a script that can't be written. The leftovers have to stay through
// all of them, and the launch after that must still be able to replace them.
TEST_F(LaunchTest, NothingIsDeletedWhenTheLaunchDoesNotGoOn) {
  game_->Write("maps/sub/Foo.pk3", "the map");
  game_->Write("maps/sub/foo_v2.PK3", "its second part");
  const QStringList clean = Tree(game_->File("etmain"));
  SelectCustom("maps\\sub", "foo.pk3");
  CrashedLaunch();
  const QStringList left = Tree(game_->File("etmain"));
  // If the crash had left nothing, the comparisons below would hold without testing anything.
  ASSERT_NE(left, clean);

  Settings.CommandInterpreter = "";
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::NotStarted);
  EXPECT_EQ(Tree(game_->File("etmain")), left);
  Settings.CommandInterpreter = "/no/such/interpreter /c";
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::NotStarted);
  EXPECT_EQ(Tree(game_->File("etmain")), left);
  UseStandIn();
  game_->Write("Brakmoor.cmd", "old");
  // The read-only mode blocks writing but not the removal further down, since on Unix deleting a
  // file depends on the rights of its folder.
  ASSERT_EQ(chmod(QFile::encodeName(game_->File("Brakmoor.cmd")).constData(), 0444), 0);
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::ScriptNotWritten);
  EXPECT_EQ(Tree(game_->File("etmain")), left);
  EXPECT_FALSE(QFile::exists(Record()));
  // The log names each leftover it replaces, so the absence of such a line backs up the unchanged
  // listings.
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains("makes way")) << line.toStdString();

  // The record outlived the refusals: the launch that goes on replaces the leftovers.
  ASSERT_TRUE(QFile::remove(game_->File("Brakmoor.cmd")));
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
  EXPECT_TRUE(RecordOf("refused").isEmpty()) << RecordOf("refused").join(" | ").toStdString();
  EXPECT_EQ(Tree(game_->File("etmain")), clean);
}

// The launch of bar.pk3 makes copies of its own and ends well. What it does to the launcher's
// record must not lose the entry for Foo.pk3, or the third launch would take the leftover for the
// user's file and be refused.
TEST_F(LaunchTest, ALeftoverStaysRecordedThroughTheLaunchOfAnotherMap) {
  game_->Write("maps/sub/Foo.pk3", "the map");
  game_->Write("maps/bar.pk3", "another map");
  const QStringList clean = Tree(game_->File("etmain"));
  SelectCustom("maps\\sub", "foo.pk3");
  CrashedLaunch();
  SelectCustom("maps", "bar.pk3");
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
  SelectCustom("maps\\sub", "foo.pk3");
  // Removed so that "deleted" below lists the third launch's file and not bar.pk3 from the second.
  QFile::remove(Record());
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  EXPECT_TRUE(dialogs.empty()) << DialogTexts(plat::DialogKind::Notify).join(" | ").toStdString();
  ASSERT_TRUE(WaitForGame());
  EXPECT_EQ(RecordOf("deleted"), QStringList{"etmain/Foo.pk3"});
  EXPECT_EQ(Tree(game_->File("etmain")), clean);
}

// The counterpart to the leftover tests: here the script removed the copy itself, so a file that
// turns up later under the same name with the same bytes is not replaced, although it looks just
// like a leftover.
TEST_F(LaunchTest, AfterAGameThatEndedWellAnIdenticalFileInEtmainIsTheUsers) {
  game_->Write("maps/sub/Foo.pk3", "the map");
  SelectCustom("maps\\sub", "foo.pk3");
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  ASSERT_TRUE(WaitForGame());
  ASSERT_EQ(RecordOf("deleted"), QStringList{"etmain/Foo.pk3"});
  // The user puts a copy of the map into etmain for a game of their own.
  game_->Write("etmain/Foo.pk3", "the map");
  const QStringList before = Tree(game_->File("etmain"));
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Refused);
  ASSERT_EQ(DialogTexts(plat::DialogKind::Notify).size(), 1);
  EXPECT_TRUE(DialogTexts(plat::DialogKind::Notify)[0].contains("etmain already holds \"Foo.pk3\""));
  EXPECT_EQ(Tree(game_->File("etmain")), before);
}

// The interpreter is reaped as soon as it ends; what a launch learns of it stays the same.
TEST_F(LaunchTest, TheEndedScriptLeavesNoZombie) {
  // The hold keeps the interpreter alive long enough to take its process id and to see it in a
  // normal state first.
  HoldGame();
  SelectStandard("goldrush");
  ASSERT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  for (int i = 0; i < 2000 && RecordOf("run").isEmpty(); ++i) plat::Delay(5);
  const int pid = Launch.GameProcess->Pid();
  // ChildState gives a blank once the process can no longer be found, and Z for one that has ended
  // but has not been collected by its parent. Neither may apply while the game is held.
  EXPECT_NE(ChildState(pid), ' ');
  EXPECT_NE(ChildState(pid), 'Z');
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::GameRunning);
  EXPECT_EQ(dialogs.size(), 1u);

  ReleaseGame();
  for (int i = 0; i < 2000 && RecordOf("status").isEmpty(); ++i) plat::Delay(5);
  // Nothing asks the process meanwhile.
  bool reaped = false;
  // Only the state of the process id is polled. A call to Running() here could itself collect the
  // child and hide whether that happens unasked.
  for (int i = 0; i < 2000 && !reaped; ++i) {
    reaped = ChildState(pid) == ' ';
    if (!reaped) plat::Delay(5);
  }
  EXPECT_TRUE(reaped) << "state " << ChildState(pid);
  // The exit status has to be kept when the child is collected, because the system no longer has
  // it afterwards.
  EXPECT_FALSE(Launch.GameProcess->Running());
  EXPECT_EQ(Launch.GameProcess->ExitStatus(), 0);
  EXPECT_EQ(StartSelectedMap(), LaunchOutcome::Started);
  // Still the one dialog from the refused start during the game, so the collected process doesn't
  // block the new launch.
  EXPECT_EQ(dialogs.size(), 1u);
  ASSERT_TRUE(WaitForGame());
}

}  // namespace
