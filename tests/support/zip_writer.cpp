#include "tests/support/zip_writer.h"

#include <zip.h>

#include <QFile>

namespace testing_support {

bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries) {
  zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
  if (!zf) return false;
  bool ok = true;
  for (const ZipEntry& e : entries) {
    zip_fileinfo info{};
    const QByteArray name = e.name.toLatin1();
    if (zipOpenNewFileInZip64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, e.data.size() > 0xffffffffLL) != ZIP_OK) {
      ok = false;
      break;
    }
    if (!e.data.isEmpty() && zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size())) != ZIP_OK) ok = false;
    zipCloseFileInZip(zf);
  }
  return zipClose(zf, nullptr) == ZIP_OK && ok;
}

}  // namespace testing_support
