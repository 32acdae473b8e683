// Any bytes as the name of an entry of a folder listing, through the names the scan and the
// parsing derive from it.
#include <QFile>
#include <cstddef>
#include <cstdint>

#include "catalogue/arena.h"
#include "catalogue/scan_names.h"
#include "platform/system/files.h"

namespace {

void Check(const QString& folder, const QString& name) {
  const ScanEntryNames names = ScanNamesOf(folder, name);
  const bool special = name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar('\\'));
  if (names.skipped != special) __builtin_trap();
  if (names.archive != (plat::ExtractExt(name) == QLatin1String("pk3"))) __builtin_trap();
  if (names.archive && !name.endsWith(QLatin1String(".pk3"))) __builtin_trap();
  if (names.mappath.contains(QChar('/')) || names.mappath.size() != folder.size()) __builtin_trap();
  const QString mapname = MapNameOf(name);
  if (mapname.size() > name.size() || (mapname.size() - name.size()) % 4 != 0) __builtin_trap();
  if (!name.contains(QLatin1String(".pk3")) && mapname != name) __builtin_trap();
  // A name that is cached must keep its cache copy inside the cache folder.
  if (IsPlainName(mapname)) {
    const QString cache = QStringLiteral("temp/") + mapname + QStringLiteral(".arena");
    if (cache.count(QChar('/')) != 1 || cache.contains(QChar('\\')) || cache.contains(QChar(0))) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  // As the file system's listing decodes it, and as text in its own right.
  Check(QStringLiteral("maps/sub"), QFile::decodeName(bytes));
  Check(QStringLiteral("C:/games/et/maps"), QString::fromLatin1(bytes));
  if (size % 2 == 0)
    Check(QStringLiteral("maps"), QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
  return 0;
}
