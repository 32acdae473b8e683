// The settings file: creation, reading and the values it sets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ostream>

#include <QDir>
#include <QFile>
#include <optional>

#include "base/settings.h"
#include "base/state.h"
#include "tests/support/temp_folder.h"

namespace {

// The comparison is byte for byte, so key order, letter case and the CR LF after each line, the
// last one included, all count. The text is 123 bytes long, the size the program entry test also
// expects.
const QByteArray kCreatedFile =
    "[Brakmoor]\r\nResolution=AUTO\r\nMapfolder=maps\r\nRotation=1\r\nCameraMode=2\r\n"
    "CacheMode=1\r\nSleepET=0\r\nShowDatabase=0\r\nMinimize=0\r\n";

// Taking the literal as an array reference lets the compiler supply its full length. N counts the
// terminating NUL as well, hence N - 1. Building a QByteArray from a plain char pointer would stop
// at the first NUL and lose the rest of the row's text.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
  return QByteArray(text, qsizetype(N - 1));  // NUL bytes included
}

// The member defaults describe a file that exists but sets nothing: numbers become 0 and the map
// folder becomes empty. They differ from the values of the created file, so a missing key does not
// fall back to those.
struct Values {
  int viewWidth = 1199, viewHeight = 927;  // the defaults of a 1920-pixel desktop
  QString mapFolder;
  int rotation = 0, cameraMode = 0, cacheMode = 0, sleepET = 0, showDatabase = 0, minimize = 0;
};

// These mirror kCreatedFile and have to change with it. Keys that the file sets to 0 keep the
// member default, and AUTO leaves the view size alone.
Values CreatedDefaults() {
  Values v;
  v.mapFolder = "maps";
  v.rotation = 1;
  v.cameraMode = 2;
  v.cacheMode = 1;
  return v;
}

// Works on a copy, so a row states only what differs from its base. The rows pass lambdas without
// captures, which convert to the plain function pointer.
Values With(Values v, void (*change)(Values&)) {
  change(v);
  return v;
}

// One row of the table: what the file holds before the read, and the state expected after it.
struct SettingsCase {
  const char* name;
  std::optional<QByteArray> file;  // none: no file at all
  Values expected;
};

// Keeps the test names readable: the row prints as its name.
void PrintTo(const SettingsCase& row, std::ostream* os) { *os << row.name; }

// Start values, then values that no settings file gives, so that every write shows.
void Reset() {
  ResetBaseState();
  Settings.ViewWidth = 1199;
  Settings.ViewHeight = 927;
  Settings.MapFolder = "/absolute/default/maps";
  Settings.Rotation = Settings.CameraMode = Settings.CacheMode = Settings.SleepET = Settings.ShowDatabase =
      Settings.Minimize = -99;
}

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsFile, SetsTheValues) {
  testing_support::TempFolder game(true);
  const SettingsCase& c = GetParam();
  if (c.file) {
    ASSERT_TRUE(game.Write("Brakmoor.ini", *c.file));
  }
  Reset();
  ReadSettings();
  EXPECT_EQ(Settings.ViewWidth, c.expected.viewWidth);
  EXPECT_EQ(Settings.ViewHeight, c.expected.viewHeight);
  EXPECT_EQ(Settings.MapFolder, c.expected.mapFolder);
  EXPECT_EQ(Settings.Rotation, c.expected.rotation);
  EXPECT_EQ(Settings.CameraMode, c.expected.cameraMode);
  EXPECT_EQ(Settings.CacheMode, c.expected.cacheMode);
  EXPECT_EQ(Settings.SleepET, c.expected.sleepET);
  EXPECT_EQ(Settings.ShowDatabase, c.expected.showDatabase);
  EXPECT_EQ(Settings.Minimize, c.expected.minimize);
  // The file is written only when it was missing, and then exactly so.
  EXPECT_EQ(game.Read("Brakmoor.ini"), c.file ? *c.file : kCreatedFile);
}

const Values kCreated = CreatedDefaults();

// The content height is the larger of the asked height and width / 1.5, plus 128. 1280x1024 gives
// 1024 + 128 = 1152, while 1900x768 gives 1266 + 128 = 1394 because the width asks for more.
// Numbers follow the rules of TextToInt: $ starts hexadecimal, % binary, and text without a number
// is 0. Keys and text values are not trimmed, so a blank before the equals sign makes another key,
// and a blank after it stays in the map folder. The row names become test names, so they must be
// unique and free of blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(
        SettingsCase{"NoFile", std::nullopt, kCreated}, SettingsCase{"EmptyFileIsNotRewritten", QByteArray(), Values{}},
        SettingsCase{"KeysIgnoreCase", "RESOLUTION=1280x1024\r\nmapFOLDER=maps\r\n",
                     With(Values{}, [](Values& v) { v.viewWidth = 1280, v.viewHeight = 1152, v.mapFolder = "maps"; })},
        SettingsCase{"Resolution1920x1080", "Resolution=1920x1080",
                     With(Values{}, [](Values& v) { v.viewWidth = 1920, v.viewHeight = 1408; })},
        SettingsCase{"Resolution1024x768", "Resolution=1024x768",
                     With(Values{}, [](Values& v) { v.viewWidth = 1024, v.viewHeight = 896; })},
        SettingsCase{"WidthDecidesTheHeight", "Resolution=1900x768",
                     With(Values{}, [](Values& v) { v.viewWidth = 1900, v.viewHeight = 1394; })},
        SettingsCase{"FarLargerThanAnyScreenIsAuto", "Resolution=99999x99999", Values{}},
        SettingsCase{"LargestIntsAreAuto", "Resolution=2147483647x2147483647", Values{}},
        SettingsCase{"SmallestIntRotation", "Rotation=-2147483648",
                     With(Values{}, [](Values& v) { v.rotation = -2147483647 - 1; })},
        SettingsCase{"TallerThanWide", "Resolution=1024x800",
                     With(Values{}, [](Values& v) { v.viewWidth = 1024, v.viewHeight = 928; })},
        SettingsCase{"TrailingTextAfterTheHeight", "Resolution=1280x1024x32",
                     With(Values{}, [](Values& v) { v.viewWidth = 1280, v.viewHeight = 1152; })},
        SettingsCase{"UpperCaseXIsNoSeparator", "Resolution=1280X1024", Values{}},
        SettingsCase{"TooSmall", "Resolution=800x600", Values{}}, SettingsCase{"Auto", "Resolution=AUTO", Values{}},
        SettingsCase{"BlankBeforeTheEqualsSign", "Resolution = 1280x1024", Values{}},
        SettingsCase{"BlankAfterTheEqualsSign", "Rotation= 0\nMapfolder= maps\n",
                     With(Values{}, [](Values& v) { v.mapFolder = " maps"; })},
        SettingsCase{
            "NumberRules", "Rotation=yes\nCameraMode=$2\nMinimize=1x\nSleepET=-1\nCacheMode=%101\n",
            With(Values{}, [](Values& v) { v.cameraMode = 2, v.minimize = 1, v.sleepET = -1, v.cacheMode = 5; })},
        SettingsCase{"LastLineWins", "Rotation=3\r\nRotation=4\r\n", With(Values{}, [](Values& v) { v.rotation = 4; })},
        SettingsCase{"UnixLineEnds",
                     "[Brakmoor]\nResolution=AUTO\nMapfolder=maps\nRotation=1\nCameraMode=2\n"
                     "CacheMode=1\nSleepET=0\nShowDatabase=0\nMinimize=0\n",
                     kCreated},
        SettingsCase{"NulEndsALineAndCrIsDropped", Bytes("Rota\rtion=7\0ShowDatabase=2\r"),
                     With(Values{}, [](Values& v) { v.rotation = 7, v.showDatabase = 2; })},
        SettingsCase{"LinesWithoutEqualsSignChangeNothing", "[Brakmoor]\n\nrotation\n=5\nCacheMode=3",
                     With(Values{}, [](Values& v) { v.cacheMode = 3; })},
        SettingsCase{"ValueKeepsFurtherEqualsSigns", "Mapfolder=a=b \r\n",
                     With(Values{}, [](Values& v) { v.mapFolder = "a=b "; })}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

struct ResolutionCase {
  const char* value;
  int largest;        // the largest canvas side that can be shown
  int width, height;  // 0: the defaults stay
  bool told;          // a notice for the log
};

TEST(SettingsFile, ResolutionIsBoundedOnlyByWhatCanBeShown) {
  const ResolutionCase cases[] = {
      {"1920x1080", 16384, 1920, 1408, false},
      {"1024x768", 16384, 1024, 896, false},
      {"2000x768", 16384, 2000, 1461, false},  // wider than a 1920 x 1080 desktop: taken as it is
      {"1920x1081", 16384, 1920, 1408, false},
      {"3840x2160", 16384, 3840, 2688, false},
      {"16384x16384", 16384, 16384, 16512, false},
      {"16385x768", 16384, 0, 0, true},
      {"1024x16385", 16384, 0, 0, true},
      {"8192x8192", 8192, 8192, 8320, false},  // a driver that draws no more than 8192 pixels a side
      {"8193x768", 8192, 0, 0, true},
      {"99999x99999", 16384, 0, 0, true},
      {"2147483647x2147483647", 16384, 0, 0, true},
      {"4294968320x768", 16384, 1024, 896, false},  // the conversion wraps at 32 bits
      {"-2147483648x-2147483648", 16384, 0, 0, false},
      {"800x600", 16384, 0, 0, false},  // too small: silently the defaults, as always
      {"AUTO", 16384, 0, 0, false},
  };
  for (const ResolutionCase& c : cases) {
    QString notice;
    const auto size = ResolutionContentSize(c.value, c.largest, &notice);
    const std::string row = std::string(c.value) + " with at most " + std::to_string(c.largest);
    EXPECT_EQ(size.has_value(), c.width != 0) << row;
    if (size) {
      EXPECT_EQ(size->width, c.width) << row;
      EXPECT_EQ(size->height, c.height) << row;
    }
    EXPECT_EQ(!notice.isEmpty(), c.told) << row;
  }
  QString notice;
  ResolutionContentSize("99999x99999", 16384, &notice);
  EXPECT_EQ(notice,
            "Warning! Resolution 99999x99999 is larger than the graphics can show (16384x16384 at most), AUTO is used "
            "instead.");
}

// The graphics are asked for their largest viewport only for a size beyond the desktop, which
// every driver draws; what they answer bounds the size.
TEST(SettingsFile, TheGraphicsAreAskedOnlyBeyondTheDesktop) {
  struct Row {
    const char* value;
    int viewport;  // what the graphics answer; 0: they cannot tell
    int asked;
    int width;  // 0: the defaults stay
  };
  const Row rows[] = {
      {"1920x1080", 4096, 0, 1920}, {"1280x1024", 4096, 0, 1280}, {"AUTO", 4096, 0, 0},
      {"2560x1440", 4096, 1, 2560}, {"4097x1080", 4096, 1, 0},    {"1920x4097", 4096, 1, 0},
      {"16384x16384", 0, 1, 16384}, {"16385x1080", 0, 1, 0},      {"20000x1080", 32768, 1, 0},
  };
  for (const Row& r : rows) {
    Settings.ConfigValues.clear();
    Settings.ConfigValues.insert("resolution", r.value);
    Settings.ViewWidth = 1199;
    Settings.ViewHeight = 927;
    int asked = 0;
    ApplySettings(1920, 1080, [&] {
      ++asked;
      return r.viewport;
    });
    EXPECT_EQ(asked, r.asked) << r.value;
    EXPECT_EQ(Settings.ViewWidth, r.width ? r.width : 1199) << r.value;
    EXPECT_EQ(SettingsNotice().isEmpty(), r.width != 0 || std::string(r.value) == "AUTO") << r.value;
  }
}

TEST(SettingsFile, ReadOnlyFileIsKeptAndTheDefaultsApply) {
  testing_support::TempFolder game(true);
  const QByteArray mine = "Rotation=7\r\nMapfolder=elsewhere\r\n";
  ASSERT_TRUE(game.Write("Brakmoor.ini", mine));
  ASSERT_EQ(chmod(QFile::encodeName(game.File("Brakmoor.ini")).constData(), 0444), 0);
  Reset();
  ReadSettings();
  EXPECT_EQ(game.Read("Brakmoor.ini"), mine);
  // Without a stream to read, the values are those of the file the program would create.
  EXPECT_EQ(Settings.Rotation, 1);
  EXPECT_EQ(Settings.CameraMode, 2);
  EXPECT_EQ(Settings.CacheMode, 1);
  EXPECT_EQ(Settings.MapFolder, "maps");
  EXPECT_EQ(Settings.ViewWidth, 1199);
}

TEST(SettingsFile, GetIsCaseInsensitiveAndEmptyWhenMissing) {
  testing_support::TempFolder game(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "CameraMode=2\n"));
  ReadSettings();
  EXPECT_EQ(TConfig::Get("CAMERAMODE"), "2");
  EXPECT_EQ(TConfig::Get("cameramode"), "2");
  EXPECT_EQ(TConfig::Get("Rotation"), "");
  EXPECT_EQ(Settings.ConfigValues.value("cameramode"), "2");
  EXPECT_NE(Settings.SettingsReader, nullptr);
}

// The two settings of our own: read when present, never written.
class OwnSettings : public ::testing::Test {
 protected:
  // PATH belongs to the whole process, so it is saved here and put back in TearDown. The folder is
  // made explicitly because the case without wine writes no file into it.
  void SetUp() override {
    oldPath_ = qgetenv("PATH");
    QDir().mkpath(bin_.Path());
  }
  void TearDown() override { qputenv("PATH", oldPath_); }
  // Has to run before ReadSettings, which looks for wine to choose the default interpreter. PATH
  // is replaced, not extended, so a wine installed on the test machine cannot affect the result.
  void WithWineOnPath(bool wine) {
    if (wine) {
      ASSERT_TRUE(bin_.Write("wine", "#!/bin/sh\n"));
      // The execute permission is what makes the script count as a program on PATH; its content
      // does not matter, as no test here runs it.
      ASSERT_EQ(chmod(QFile::encodeName(bin_.File("wine")).constData(), 0755), 0);
    }
    qputenv("PATH", QFile::encodeName(bin_.Path()));
  }
  testing_support::TempFolder bin_;
  QByteArray oldPath_;
};

TEST_F(OwnSettings, DefaultsWhenMissing) {
  testing_support::TempFolder game(true);
  WithWineOnPath(true);
  ReadSettings();
  EXPECT_EQ(Settings.DownloadHost, "localhost");
  EXPECT_EQ(Settings.CommandInterpreter, "wine cmd /c");
  EXPECT_EQ(game.Read("Brakmoor.ini"), kCreatedFile);
}

TEST_F(OwnSettings, NoWineMeansNoInterpreter) {
  testing_support::TempFolder game(true);
  WithWineOnPath(false);
  ReadSettings();
  EXPECT_EQ(Settings.CommandInterpreter, "");
}

TEST_F(OwnSettings, ReadFromTheFile) {
  testing_support::TempFolder game(true);
  WithWineOnPath(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "downloadhost=maps.example.org \r\nCommandInterpreter=sh -c\r\n"));
  ReadSettings();
  EXPECT_EQ(Settings.DownloadHost, "maps.example.org");
  EXPECT_EQ(Settings.CommandInterpreter, "sh -c");
}

TEST_F(OwnSettings, EmptyInterpreterRunsNothingEvenWithWine) {
  testing_support::TempFolder game(true);
  WithWineOnPath(true);
  ASSERT_TRUE(game.Write("Brakmoor.ini", "CommandInterpreter=\r\n"));
  ReadSettings();
  EXPECT_EQ(Settings.CommandInterpreter, "");
}

TEST_F(OwnSettings, HostThatIsNoHostNameFallsBack) {
  for (const char* bad : {"DownloadHost=evil.org/path", "DownloadHost=a b", "DownloadHost=", "DownloadHost=x\x01y"}) {
    testing_support::TempFolder game(true);
    ASSERT_TRUE(game.Write("Brakmoor.ini", bad));
    ReadSettings();
    EXPECT_EQ(Settings.DownloadHost, "localhost") << bad;
  }
}

}  // namespace
