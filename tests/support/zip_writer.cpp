/*
 * Turns a list of entries into a zip archive through minizip, each entry opened, filled and closed
 * in list order before the archive itself is closed.
 */
#include "tests/support/zip_writer.h"

#include <zip.h>

#include <QFile>

namespace testing_support {

ZipEntry ZipEntry::Utf8(const QString& n, const QByteArray& d) {
  ZipEntry e(n, d);
  e.utf8 = true;
  return e;
}

ZipEntry ZipEntry::Raw(const QByteArray& storedName, const QByteArray& d) {
  ZipEntry e(QString::fromLatin1(storedName), d);
  e.rawName = storedName;
  return e;
}

bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    // Raw bytes win over UTF-8, which wins over Latin-1; an empty rawName counts as unset.
    const QByteArray name = !e.rawName.isEmpty() ? e.rawName : e.utf8 ? e.name.toUtf8() : e.name.toLatin1();
    constexpr uLong kUtf8Flag = 1u << 11;
    // Negative window bits give bare deflate data without a zlib header, as zip entries need.
    if (zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                e.utf8 ? kUtf8Flag : 0, e.data.size() > 0xffffffffLL) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!e.data.isEmpty() && zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size())) != ZIP_OK) ok = false;
    zipCloseFileInZip(zf);
  }
  // zipClose stands first so that it runs even after a failed entry.
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace testing_support
