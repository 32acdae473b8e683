/*
 * Builds deflated archives with minizip, taking the bytes of each stored name from the entry's own
 * settings. WriteZipWithLongEntry has WriteZip create and close the archive with the other
 * entries, then reopens it to append the long one, which so comes last. Nothing already written is
 * removed after a failure.
 */
#include "tests/support/zip_writer.h"

#include <zip.h>

#include <algorithm>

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
    // rawName wins over utf8; "é" is stored as C3 A9 with utf8 and as E9 without.
    const QByteArray name = !e.rawName.isEmpty() ? e.rawName : e.utf8 ? e.name.toUtf8() : e.name.toLatin1();
    constexpr uLong kUtf8Flag = 1u << 11;
    // -MAX_WBITS gives the headerless deflate stream that zip entries hold; the last argument
    // turns on zip64 sizes above 0xffffffff bytes.
    if (zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                e.utf8 ? kUtf8Flag : 0, e.data.size() > 0xffffffffLL) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!e.data.isEmpty() && zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size())) != ZIP_OK) ok = false;
    zipCloseFileInZip(zf);
  }
  // zipClose stands before ok so that it runs after a failed entry too: it writes the central
  // directory and frees the handle.
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

bool WriteZipWithLongEntry(const QString& path, const QString& name, const QByteArray& head, char fill,
                           qint64 fillBytes, const std::vector<ZipEntry>& others) {
  if (!WriteZip(path, others)) return false;
  zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_ADDINZIP);
  if (!zf) return false;
  zip_fileinfo info{};
  const QByteArray stored = name.toLatin1();
  bool ok = zipOpenNewFileInZip4_64(zf, stored.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                    0, head.size() + fillBytes > 0xffffffffLL) == ZIP_OK;
  if (ok && !head.isEmpty()) ok = zipWriteInFileInZip(zf, head.constData(), unsigned(head.size())) == ZIP_OK;
  const QByteArray block(1 << 20, fill);
  // The last write is cut to what is left: 2500000 bytes go out as 1048576, 1048576 and 402848,
  // after which left is negative and the loop ends.
  for (qint64 left = fillBytes; ok && left > 0; left -= block.size())
    ok = zipWriteInFileInZip(zf, block.constData(), unsigned(std::min<qint64>(left, block.size()))) == ZIP_OK;
  if (ok) ok = zipCloseFileInZip(zf) == ZIP_OK;
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace testing_support
