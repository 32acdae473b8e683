// Any bytes as a map archive, read from memory: open, list the directory, look up every entry
// and extract its first megabyte, as arenas are read, and all of it, as pictures and maps are.
#include <cstddef>
#include <cstdint>

#include "platform/archive/zip_reader.h"

namespace {

// What the arena read keeps. An entry that fills it is not also extracted whole: one of
// hundreds of megabytes (which the reader allows) would take a quarter of a second.
constexpr qint64 kPrefixBytes = qint64(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::ZipReader zip;
  if (!zip.OpenBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)))) return 0;
  QStringList names;
  zip.ForEachEntry([&](const QString& n) {
    names << n;
    return true;
  });
  // Each entry takes at least a directory record of 46 bytes.
  if (qsizetype(size) < names.size() * 46) __builtin_trap();
  QByteArray whole;
  for (const QString& n : names) {
    if (!zip.HasEntryNoCase(n)) __builtin_trap();
    const auto prefix = zip.ExtractPrefix(n, kPrefixBytes);
    if (prefix && prefix->size() > kPrefixBytes) __builtin_trap();
    if (prefix && prefix->size() == kPrefixBytes) {
      const auto shorter = zip.ExtractPrefix(n, 100);
      if (!shorter || *shorter != prefix->left(100)) __builtin_trap();
      continue;
    }
    if (!zip.ExtractInto(n, whole)) continue;
    if (whole.size() > plat::ZipReader::kMaxEntrySize) __builtin_trap();
    // Two inflaters, one answer.
    if (prefix && *prefix != whole) __builtin_trap();
  }
  zip.Extract(QStringLiteral("scripts/none.arena"));
  zip.Close();
  return 0;
}
