// Any bytes as the settings file: the reader, the values it sets and the content-size rule,
// with graphics that draw more or less than any screen shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "base/state.h"
#include "platform/system/files.h"

namespace {

// What the content size may be after the settings, whatever the file says.
void CheckContentSize(int maxWidth, int maxHeight) {
  if (Settings.ViewWidth == 1199 && Settings.ViewHeight == 927) return;  // the defaults stayed
  if (Settings.ViewWidth < 1024 || Settings.ViewWidth > maxWidth) __builtin_trap();
  if (Settings.ViewHeight < 768 + 128 || Settings.ViewHeight > std::max(maxHeight, maxWidth * 2 / 3 + 1) + 128)
    __builtin_trap();
  if (double(Settings.ViewHeight) - 128.0 < double(Settings.ViewWidth) / 1.5 - 1.0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Settings.ConfigValues.clear();
  TConfig reader;
  auto stream = plat::MemoryStream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  reader.Load(*stream);
  for (auto it = Settings.ConfigValues.cbegin(); it != Settings.ConfigValues.cend(); ++it) {
    if (it.key() != it.key().toLower()) __builtin_trap();
    if (it.key().contains(QLatin1Char('=')) || it.key().contains(QLatin1Char('\r'))) __builtin_trap();
    for (const QChar c : it.value())
      if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0)) __builtin_trap();
  }

  // Whatever the graphics say they draw, the size stays within what they and any screen show.
  for (const int viewport : {0, 8192, 32768}) {
    Settings.ViewWidth = 1199;
    Settings.ViewHeight = 927;
    ApplySettings(1920, 1080, [viewport] { return viewport; });
    const int largest = viewport > 0 ? std::min(viewport, kLargestCanvas) : kLargestCanvas;
    CheckContentSize(largest, largest);
  }
  return 0;
}
