/*
 * Loads key=value lines from a small text file into Settings.ConfigValues and turns them into
 * typed fields of Settings. ReadSettings opens the file, creating it when that fails, Load splits
 * the bytes into lines, and ApplySettings converts the texts it fetches through Get. The view size
 * must already hold its default by then, because only a usable Resolution replaces it. A size that
 * is too large leaves a message in Notice, which waits there until the window exists and can log
 * it.
 */
#include "base/settings.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "base/state.h"
#include "base/text.h"
#include "platform/gui/window.h"
#include "platform/system/files.h"

namespace {

const char kSettingsFile[] = "Brakmoor.ini";
// More than any settings file holds; the rest of a larger file is not read.
constexpr qint64 kMaxSettingsBytes = qint64(1) << 20;

QByteArray DefaultSettingsText() {
  return QByteArrayLiteral(
      "[Brakmoor]\r\n"
      "Resolution=AUTO\r\n"
      "Mapfolder=maps\r\n"
      "Rotation=1\r\n"
      "CameraMode=2\r\n"
      "CacheMode=1\r\n"
      "SleepET=0\r\n"
      "ShowDatabase=0\r\n"
      "Minimize=0\r\n");
}

// Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c". Nothing is trimmed:
// "Rotation =1" is stored under "rotation " with its space, and Get("Rotation") misses it. A
// repeated key keeps its last value. Section headers and blank lines have no '=' and share the
// empty key.
void StoreLine(const QString& line) {
  const qsizetype eq = line.indexOf(QLatin1Char('='));
  if (eq < 0) {
    Settings.ConfigValues.insert(QString(), line);
    return;
  }
  Settings.ConfigValues.insert(line.left(eq).toLower(), line.mid(eq + 1));
}

QString Notice;

bool OnPath(const QString& program) {
  // Empty PATH entries, which a shell takes as the current folder, are skipped.
  const QStringList dirs = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& dir : dirs) {
    const QFileInfo f(dir + QLatin1Char('/') + program);
    if (f.isFile() && f.isExecutable()) return true;
  }
  return false;
}

// Host names and address literals only: the value goes into a request line.
bool ValidHost(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

void ApplyOwnSettings() {
  // A missing key gives an empty text, which ValidHost refuses, so localhost is used.
  const QString host = TConfig::Get(QStringLiteral("DownloadHost")).trimmed();
  Settings.DownloadHost = ValidHost(host) ? host : QStringLiteral("localhost");
  // A key that is present but empty leaves the interpreter empty; only a missing key starts the
  // search for wine.
  if (Settings.ConfigValues.contains(QStringLiteral("commandinterpreter")))
    Settings.CommandInterpreter = TConfig::Get(QStringLiteral("CommandInterpreter")).trimmed();
  else
    Settings.CommandInterpreter = OnPath(QStringLiteral("wine")) ? QStringLiteral("wine cmd /c") : QString();
}

}  // namespace

void TConfig::Load(plat::Stream& stream) {
  const QByteArray bytes = stream.Read(kMaxSettingsBytes);
  QString line;
  bool pending = false;  // a line has begun that no line end has closed yet
  for (const char b : bytes) {
    if (b == '\n' || b == '\0') {
      StoreLine(line);
      line.clear();
      pending = false;
    } else if (b != '\r') {
      // Each byte becomes the character with the same code, as in Latin-1, so a UTF-8 letter
      // outside ASCII arrives as several characters.
      line += QChar(uchar(b));
      pending = true;
    } else {
      pending = true;
    }
  }
  if (pending) StoreLine(line);
}

QString TConfig::Get(const QString& key) { return Settings.ConfigValues.value(key.toLower()); }

namespace {

struct ResolutionValue {
  int width, height;
};
// "AUTO" has no 'x', so its width counts as 0 and fails the minimum; "1280x1024" passes with 1280
// and 1024.
std::optional<ResolutionValue> ParseResolution(const QString& value) {
  const qsizetype x = value.indexOf(QLatin1Char('x'));
  const int w = x >= 0 ? TextToInt(value.left(x)) : 0;
  const int h = TextToInt(x >= 0 ? value.mid(x + 1) : value);
  if (w < 1024 || h < 768) return std::nullopt;
  return ResolutionValue{w, h};
}

}  // namespace

std::optional<ContentSize> ResolutionContentSize(const QString& value, int largest, QString* notice) {
  const std::optional<ResolutionValue> r = ParseResolution(value);
  if (!r) return std::nullopt;
  // The canvas is as wide as the value and at most as high as it is wide, so both bounds
  // hold for every size made from it.
  if (r->width > largest || r->height > largest) {
    if (notice) {
      *notice = QStringLiteral("Warning! Resolution ") + QString::number(r->width) + QLatin1Char('x') +
                QString::number(r->height) + QStringLiteral(" is larger than the graphics can show (") +
                QString::number(largest) + QLatin1Char('x') + QString::number(largest) +
                QStringLiteral(" at most), AUTO is used instead.");
    }
    return std::nullopt;
  }
  // The height includes 128 pixels for the log area. 1280x1024 gives 1024 + 128 = 1152, and
  // 1920x1080 gives 1920 / 1.5 + 128 = 1408, as the 3:2 height exceeds 1080.
  return ContentSize{r->width, int(std::trunc(std::max(double(r->height), double(r->width) / 1.5) + 128.0))};
}

QString SettingsNotice() { return Notice; }

void ApplySettings(int desktopWidth, int desktopHeight, const std::function<int()>& largestViewport) {
  Notice.clear();
  const QString resolution = TConfig::Get(QStringLiteral("Resolution"));
  int largest = kLargestCanvas;
  if (const std::optional<ResolutionValue> r = ParseResolution(resolution);
      r && (r->width > desktopWidth || r->height > desktopHeight) && largestViewport) {
    const int viewport = largestViewport();
    // The driver's answer can only lower the limit; 0 leaves kLargestCanvas in force.
    if (viewport > 0) largest = std::min(largest, viewport);
  }
  if (const auto size = ResolutionContentSize(resolution, largest, &Notice)) {
    Settings.ViewWidth = size->width;
    Settings.ViewHeight = size->height;
  }
  // No defaults are filled in from here on: a missing Mapfolder key empties the path set at
  // start-up, and a missing number becomes 0.
  Settings.MapFolder = TConfig::Get(QStringLiteral("Mapfolder"));
  Settings.Rotation = TextToInt(TConfig::Get(QStringLiteral("Rotation")));
  Settings.CameraMode = TextToInt(TConfig::Get(QStringLiteral("CameraMode")));
  Settings.CacheMode = TextToInt(TConfig::Get(QStringLiteral("CacheMode")));
  Settings.SleepET = TextToInt(TConfig::Get(QStringLiteral("SleepET")));
  Settings.ShowDatabase = TextToInt(TConfig::Get(QStringLiteral("ShowDatabase")));
  Settings.Minimize = TextToInt(TConfig::Get(QStringLiteral("Minimize")));
  ApplyOwnSettings();
}

void ReadSettings() {
  static TConfig reader;
  Settings.SettingsReader = &reader;
  // Without this, keys removed from the file since an earlier read would survive.
  Settings.ConfigValues.clear();

  auto stream = plat::OpenFile(QLatin1String(kSettingsFile), plat::OpenMode::ReadWrite);
  if (!stream) {
    if (auto created = plat::OpenFile(QLatin1String(kSettingsFile), plat::OpenMode::Write)) {
      created->Write(DefaultSettingsText());
      created->Close();
    }
    stream = plat::OpenFile(QLatin1String(kSettingsFile), plat::OpenMode::ReadWrite);
  }
  if (stream) {
    Settings.SettingsReader->Load(*stream);
    stream->Close();
  } else {
    // Neither writable nor creatable (a read-only file or folder): run with the defaults
    // that the created file would have held.
    auto defaults = plat::MemoryStream(DefaultSettingsText());
    Settings.SettingsReader->Load(*defaults);
  }

  ApplySettings(plat::DesktopWidth(), plat::DesktopHeight());
}
