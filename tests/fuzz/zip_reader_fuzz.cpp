// Any bytes as a map archive: open, list the directory, look up and extract every entry.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/archive/zip_reader.h"

namespace {

// One file per process, rewritten for every input.
const QString& ArchivePath() {
  static const QString path = [] {
    QByteArray t = QDir::tempPath().toLocal8Bit() + "/zip_reader_fuzz_XXXXXX";
    const int fd = mkstemp(t.data());
    if (fd < 0) std::abort();
    close(fd);
    return QFile::decodeName(t);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    QFile f(ArchivePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  plat::ZipReader zip;
  if (!zip.Open(ArchivePath())) return 0;
  QStringList names;
  zip.ForEachEntry([&](const QString& n) {
    names << n;
    return true;
  });
  // Each entry takes at least a directory record of 46 bytes.
  if (qsizetype(size) < names.size() * 46) __builtin_trap();
  for (const QString& n : names) {
    if (!zip.HasEntryNoCase(n)) __builtin_trap();
    const auto bytes = zip.Extract(n);
    if (bytes && bytes->size() > plat::ZipReader::kMaxEntrySize) __builtin_trap();
  }
  zip.Extract(QStringLiteral("scripts/none.arena"));
  zip.Close();
  return 0;
}
