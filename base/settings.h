#pragma once
// The settings file Brakmoor.ini.
#include <QString>
#include <optional>

namespace plat {
class Stream;
}

class TConfig {
 public:
  TConfig() = default;
  virtual ~TConfig() = default;
  void Load(plat::Stream& stream);
  static QString Get(const QString& key);
};

// The settings half of SetupSettingsAndGUI: creates the file when needed, reads it, applies it.
void ReadSettings();
// Applies the values in Settings.ConfigValues, for a desktop of the given size in pixels (0 when unknown).
void ApplySettings(int desktopWidth, int desktopHeight);

// A content size asked for by a Resolution value.
struct ContentSize {
  int width, height;
};
// Without a lower-case "x", below 1024 x 768, or larger than the desktop (or, when its size
// is unknown, larger than kLargestScreen each way) the value keeps the default size: no
// result. Only the last case is a mistake worth telling; notice then says what was ignored.
constexpr int kLargestScreen = 16384;
std::optional<ContentSize> ResolutionContentSize(const QString& value, int desktopWidth, int desktopHeight,
                                                 QString* notice);
// The log line about a setting the last ReadSettings ignored, empty when there was none.
// Written once the window exists, since the settings are read before it.
QString SettingsNotice();
