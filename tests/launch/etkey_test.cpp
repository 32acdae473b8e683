#include "launch/etkey.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/system/clock.h"
#include "platform/system/dates.h"
#include "platform/system/files.h"
#include "tests/launch/tools_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using plat::DialogKind;
using testing_support::TempFolder;

const QString kPrefix = QLatin1String(kEtkeyPrefix);

void SetModified(const QString& path, const QDateTime& local) {
  utimbuf t{};
  t.actime = t.modtime = local.toSecsSinceEpoch();
  ASSERT_EQ(utime(QFile::encodeName(path).constData(), &t), 0);
}

// A tmpfs of its own over a folder, in a mount namespace that this thread enters alone, so
// that nothing outside the test sees it. Mounting needs root with CAP_SYS_ADMIN (as in CI);
// elsewhere Why() says what is missing and the test skips.
class SmallFileSystem {
 public:
  SmallFileSystem(const QString& folder, const char* options) : folder_(QFile::encodeName(folder)) {
    if (unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("no mount namespace of its own (") + std::strerror(errno) +
             "); a small full file system needs root with CAP_SYS_ADMIN";
      return;
    }
    // Mounts made here must not reach the namespace the test came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("mounts can't be made private: ") + std::strerror(errno);
      return;
    }
    if (mount("tmpfs", folder_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
      why_ = std::string("tmpfs can't be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(folder_.constData(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  bool MakeReadOnly() {
    return mount(nullptr, folder_.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }
  // Writes one file until not a byte more fits.
  bool Fill(const QString& name) {
    const QByteArray path = folder_ + '/' + QFile::encodeName(name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  QByteArray folder_;
  bool mounted_ = false;
  std::string why_;
};

class EtkeyTest : public tools_testing::ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    game_ = std::make_unique<TempFolder>(true);
    QDir().mkpath(game_->File("etmain"));
    Settings.EtmainPath = game_->File("etmain");
    plat::SetNowOverride([this] { return now; });
    plat::SetClockOverride([this] {
      const int v = clock.empty() ? 4242 : clock.front();
      if (clock.size() > 1) clock.pop_front();
      return v;
    });
  }
  void TearDown() override {
    plat::SetNowOverride({});
    plat::SetClockOverride({});
    game_.reset();
    ToolsFixture::TearDown();
  }
  QString Key(const QString& file = "etkey") const { return QString::fromLatin1(game_->Read("etmain/" + file)); }
  QStringList EtmainFiles() const {
    return QDir(Settings.EtmainPath).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }
  // No key value may reach the log area or the status bar.
  void ExpectNoKeyInLog(const QString& key) {
    EXPECT_FALSE(LogLines().join('\n').contains(key));
    EXPECT_FALSE(Window().StatusText().contains(key));
  }

  std::unique_ptr<TempFolder> game_;
  QDateTime now{QDate(2016, 10, 1), QTime(12, 0)};
  std::deque<int> clock;
};

TEST_F(EtkeyTest, KeyPiecesAndLengths) {
  struct Row {
    QDate date;
    int clockValue;
    QString key;
  };
  const Row rows[] = {
      {QDate(2016, 10, 1), 12345678, kPrefix + "20161001" + "00" + "12345678"},
      {QDate(2015, 3, 5), 123, kPrefix + "20150305" + "00" + "123"},
      {QDate(1999, 12, 31), 0, kPrefix + "19991231" + "00" + "0"},
      {QDate(2024, 2, 29), -5, kPrefix + "20240229" + "00" + "-5"},
      {QDate(2024, 2, 29), INT_MIN, kPrefix + "20240229" + "00" + "-2147483648"},
  };
  for (const Row& r : rows) {
    now = QDateTime(r.date, QTime(23, 59, 59));
    clock = {r.clockValue};
    dialogs.clear();
    answers = {1};
    EXPECT_EQ(DateCode(), r.key.mid(10, 8));
    const QString key = GenerateEtkey();
    EXPECT_EQ(key, r.key);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, DialogKind::Proceed);
    EXPECT_EQ(dialogs[0].icon, plat::DialogIcon::Information);
    EXPECT_EQ(dialogs[0].text, "Your new etkey is " + r.key + "\n\nYes=Save   No=Recalc   Cancel=Exit");
    ExpectNoKeyInLog(key);
  }
  EXPECT_EQ(kPrefix.size(), 10);
  EXPECT_EQ((kPrefix + "20161001" + "00" + "12345678").size(), 28);
  EXPECT_EQ((kPrefix + "20150305" + "00" + "123").size(), 23);
}

TEST_F(EtkeyTest, NoDrawsANewKeyAndYesSavesTheLastOneShown) {
  clock = {1000, 2000, 3000};
  answers = {0, 0, 1};
  const QString key = GenerateEtkey();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_TRUE(dialogs[0].text.startsWith("Your new etkey is " + kPrefix + "20161001001000\n"));
  EXPECT_TRUE(dialogs[1].text.startsWith("Your new etkey is " + kPrefix + "20161001002000\n"));
  EXPECT_EQ(key, kPrefix + "20161001003000");
  EXPECT_EQ(LogLines(), (QStringList{"New key generated", "New key generated", "New key generated"}));
}

TEST_F(EtkeyTest, ReplacesAnOldKeyAfterTheWarningAndKeepsADatedBackup) {
  const QByteArray old = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  game_->Write("etmain/etkey", old);
  SetModified(game_->File("etmain/etkey"), QDateTime(QDate(2015, 3, 5), QTime(10, 30)));
  clock = {12345678};
  answers = {1, 1};

  CreateEtkey();

  const QString key = kPrefix + "201610010012345678";
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].kind, DialogKind::Proceed);
  EXPECT_EQ(dialogs[0].icon, plat::DialogIcon::Warning);
  EXPECT_EQ(dialogs[0].text,
            "WARNING! An old etkey already exists!\nCurrent value is: ABCDEFGHIJKLMNOPQRSTUVWXYZ01 (March 05 2015)\n\n"
            "Are you sure you want to overwrite it? You will lose your XPsave data!");
  EXPECT_EQ(dialogs[2].kind, DialogKind::Notify);
  EXPECT_EQ(dialogs[2].text, "New etkey successful saved!\nBackup file etkey_March 05 2015 created.");
  EXPECT_EQ(Key(), key);
  EXPECT_EQ(game_->Read("etmain/etkey_March 05 2015"), old);
  EXPECT_EQ(EtmainFiles(), (QStringList{"etkey", "etkey_March 05 2015"}));
  EXPECT_EQ(LogLines(),
            (QStringList{"Warning! An old etkey already exists in " + Settings.EtmainPath + " directory!",
                         "New key generated", "New etkey successful saved. Backup file etkey_March 05 2015 created"}));
  ExpectNoKeyInLog(key);
  ExpectNoKeyInLog("ABCDEFGHIJKLMNOP");
}

TEST_F(EtkeyTest, DecliningChangesNothing) {
  struct Row {
    std::deque<int> answers;
    size_t dialogsBeforeNote;
  };
  const Row rows[] = {
      {{0}, 1},      // No at the warning
      {{-1}, 1},     // Cancel at the warning
      {{1, -1}, 2},  // Yes at the warning, Cancel at the key
  };
  for (const Row& r : rows) {
    game_->Write("etmain/etkey", "short");
    dialogs.clear();
    answers = r.answers;
    CreateEtkey();
    ASSERT_EQ(dialogs.size(), r.dialogsBeforeNote + 1);
    EXPECT_TRUE(dialogs[0].text.contains("Current value is: short ("));
    EXPECT_EQ(dialogs.back().kind, DialogKind::Notify);
    EXPECT_EQ(dialogs.back().text, "Nothing has been changed.");
    EXPECT_EQ(Key(), "short");
    EXPECT_EQ(EtmainFiles(), QStringList{"etkey"});
  }
}

TEST_F(EtkeyTest, AnEmptyOldFileGetsNoWarningButIsStillBackedUp) {
  game_->Write("etmain/etkey", "");
  SetModified(game_->File("etmain/etkey"), QDateTime(QDate(2014, 1, 9), QTime(8, 0)));
  answers = {1};
  CreateEtkey();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(dialogs[0].text.startsWith("Your new etkey is "));
  EXPECT_EQ(dialogs[1].text, "New etkey successful saved!\nBackup file etkey_January 09 2014 created.");
  EXPECT_EQ(EtmainFiles(), (QStringList{"etkey", "etkey_January 09 2014"}));
  EXPECT_EQ(game_->Read("etmain/etkey_January 09 2014"), "");
}

TEST_F(EtkeyTest, ThreeKeysOnOneDayTheThirdFindsTheBackupNameTakenAndWritesNothing) {
  clock = {111, 222, 333};
  answers = {1};
  CreateEtkey();  // no old file
  EXPECT_EQ(dialogs.back().text, "New etkey successful saved!");
  EXPECT_EQ(LogLines().last(), "New etkey successful saved. There was no old etkey to back up");
  const QString first = Key();
  const QString today = plat::FormatTime(QDateTime::currentDateTime(), "%B %d %Y");
  EXPECT_EQ(FileDateString(Settings.EtmainPath + "/etkey", "%B %d %Y"), today);

  answers = {1, 1};
  CreateEtkey();
  EXPECT_EQ(dialogs.back().text, "New etkey successful saved!\nBackup file etkey_" + today + " created.");
  EXPECT_EQ(Key("etkey_" + today), first);
  const QString second = Key();
  EXPECT_NE(second, first);

  answers = {1, 1};
  dialogs.clear();
  CreateEtkey();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[2].kind, DialogKind::Notify);
  EXPECT_EQ(dialogs[2].text, "The old etkey can't be backed up as etkey_" + today +
                                 " (that name may be taken already). Nothing has been changed.");
  EXPECT_EQ(Key(), second);
  EXPECT_EQ(Key("etkey_" + today), first);
  EXPECT_EQ(EtmainFiles(), (QStringList{"etkey", "etkey_" + today}));
  EXPECT_TRUE(LogLines().last().startsWith("Error! The old etkey can't be backed up"));
}

TEST_F(EtkeyTest, AReadOnlyOldFileIsStillShownAndBackedUp) {
  game_->Write("etmain/etkey", "READONLYKEY");
  SetModified(game_->File("etmain/etkey"), QDateTime(QDate(2015, 3, 5), QTime(10, 30)));
  ASSERT_EQ(chmod(QFile::encodeName(game_->File("etmain/etkey")).constData(), 0444), 0);
  answers = {1, 1};
  CreateEtkey();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_TRUE(dialogs[0].text.contains("Current value is: READONLYKEY (March 05 2015)"));
  EXPECT_EQ(game_->Read("etmain/etkey_March 05 2015"), "READONLYKEY");
  EXPECT_TRUE(Key().startsWith(kPrefix));
}

const QString kNotWritten = "New etkey can't be written. Please check file permissions in folder!";

TEST_F(EtkeyTest, ANewFileThatCannotBeWrittenIsReported) {
  // A dangling link stands where the file would be created: no old file, and no new one.
  ASSERT_EQ(symlink("no/such/folder/etkey", QFile::encodeName(game_->File("etmain/etkey")).constData()), 0);
  answers = {1};
  CreateEtkey();
  EXPECT_EQ(dialogs.back().kind, DialogKind::Notify);
  EXPECT_EQ(dialogs.back().text, kNotWritten);
  EXPECT_EQ(LogLines().last(), kNotWritten);
  EXPECT_EQ(QDir(Settings.EtmainPath).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"etkey"});
}

TEST_F(EtkeyTest, OnAFullDiskTheOldKeyStaysInPlace) {
  struct Row {
    const char* label;
    QByteArray old;  // "" for no old file
  };
  const Row rows[] = {{"old_key", "OLDKEY0123456789"}, {"no_old_key", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    dialogs.clear();
    SmallFileSystem fs(Settings.EtmainPath, "size=64k,mode=755");
    if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
    if (!r.old.isEmpty()) {
      ASSERT_TRUE(game_->Write("etmain/etkey", r.old));
      SetModified(game_->File("etmain/etkey"), QDateTime(QDate(2015, 3, 5), QTime(10, 30)));
    }
    ASSERT_TRUE(fs.Fill("filler"));
    const QStringList before = EtmainFiles();

    answers = r.old.isEmpty() ? std::deque<int>{1} : std::deque<int>{1, 1};
    CreateEtkey();
    EXPECT_EQ(dialogs.back().kind, DialogKind::Notify);
    EXPECT_EQ(dialogs.back().text, kNotWritten);
    EXPECT_EQ(LogLines().last(), kNotWritten);
    EXPECT_EQ(EtmainFiles(), before);
    if (!r.old.isEmpty()) {
      EXPECT_EQ(game_->Read("etmain/etkey"), r.old);
    }

    // With room again the same steps go through.
    ASSERT_TRUE(QFile::remove(game_->File("etmain/filler")));
    answers = r.old.isEmpty() ? std::deque<int>{1} : std::deque<int>{1, 1};
    CreateEtkey();
    EXPECT_TRUE(Key().startsWith(kPrefix));
    if (!r.old.isEmpty()) {
      EXPECT_EQ(game_->Read("etmain/etkey_March 05 2015"), r.old);
      EXPECT_EQ(EtmainFiles(), (QStringList{"etkey", "etkey_March 05 2015"}));
    } else {
      EXPECT_EQ(EtmainFiles(), QStringList{"etkey"});
    }
  }
}

TEST_F(EtkeyTest, InAReadOnlyFolderTheOldKeyStaysInPlace) {
  // Root writes into a folder without write bits, so for root the folder is a read-only mount.
  std::unique_ptr<SmallFileSystem> fs;
  if (geteuid() == 0) {
    fs = std::make_unique<SmallFileSystem>(Settings.EtmainPath, "size=64k,mode=755");
    if (!fs->Mounted()) GTEST_SKIP() << fs->Why();
  }
  ASSERT_TRUE(game_->Write("etmain/etkey", "OLDKEY0123456789"));
  const QByteArray folder = QFile::encodeName(Settings.EtmainPath);
  if (fs) {
    ASSERT_TRUE(fs->MakeReadOnly()) << std::strerror(errno);
  } else {
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
  }
  answers = {1, 1};
  CreateEtkey();
  if (!fs) chmod(folder.constData(), 0755);
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_TRUE(dialogs[0].text.contains("Current value is: OLDKEY0123456789 ("));
  EXPECT_EQ(dialogs[2].text, kNotWritten);
  EXPECT_EQ(LogLines().last(), kNotWritten);
  EXPECT_EQ(game_->Read("etmain/etkey"), "OLDKEY0123456789");
  EXPECT_EQ(EtmainFiles(), QStringList{"etkey"});
}

TEST_F(EtkeyTest, FileDateStringFormatsTheModificationTime) {
  game_->Write("f", "x");
  SetModified(game_->File("f"), QDateTime(QDate(2015, 3, 5), QTime(7, 8, 9)));
  EXPECT_EQ(FileDateString(game_->File("f"), "%B %d %Y"), "March 05 2015");
  EXPECT_EQ(FileDateString(game_->File("f"), "%Y-%m-%d %H:%M:%S"), "2015-03-05 07:08:09");
  EXPECT_EQ(FileDateString(game_->File("missing"), "%B %d %Y"), "");
}

}  // namespace
