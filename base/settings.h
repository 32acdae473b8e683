#pragma once
// The settings file Brakmoor.ini.
#include <QString>
#include <functional>
#include <optional>

#include "platform/gui/window.h"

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
// Applies the values in Settings.ConfigValues for a desktop of the given size in pixels (0 when
// unknown). `largestViewport` tells the largest viewport side the graphics draw (0 when it
// cannot be told); it is asked only for a Resolution beyond the desktop, since every graphics
// driver draws the desktop's size.
void ApplySettings(int desktopWidth, int desktopHeight,
                   const std::function<int()>& largestViewport = plat::LargestViewportSide);

// A content size asked for by a Resolution value.
struct ContentSize {
  int width, height;
};
// The largest canvas side that any screen could show the window with.
constexpr int kLargestCanvas = 16384;
// Without a lower-case "x" or below 1024 x 768 the value keeps the default size: no result.
// A width or height beyond `largest` (pixels) is no size that can be shown: no result either,
// and notice says what was ignored. A size larger than the desktop is taken as it is.
std::optional<ContentSize> ResolutionContentSize(const QString& value, int largest, QString* notice);
// The log line about a setting the last ReadSettings ignored, empty when there was none.
// Written once the window exists, since the settings are read before it.
QString SettingsNotice();
