#include "platform/archive/zip_reader.h"

#include <libdeflate.h>
#include <unzip.h>

#include <QFile>

#include "platform/system/files.h"

namespace plat {

namespace {
QString StoredName(unzFile zf, unz_file_info64* infoOut = nullptr) {
  unz_file_info64 info{};
  char name[4096];
  if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
  if (infoOut) *infoOut = info;
  const qint64 n = std::min<qint64>(info.size_filename, sizeof name - 1);
  return QString::fromLatin1(name, qsizetype(n));
}
}  // namespace

ZipReader::~ZipReader() {
  Close();
  if (inflater_) libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(inflater_));
}

bool ZipReader::Open(const QString& path) {
  Close();
  const QByteArray p = QFile::encodeName(LocalPath(path));
  if (IsFolder(path)) return false;
  handle_ = unzOpen64(p.constData());
  if (handle_) path_ = path;
  return handle_ != nullptr;
}

void ZipReader::Close() {
  if (handle_) unzClose(static_cast<unzFile>(handle_));
  handle_ = nullptr;
  path_.clear();
}

void ZipReader::ForEachEntry(const std::function<bool(const QString&)>& visit) const {
  if (!handle_) return;
  auto zf = static_cast<unzFile>(handle_);
  for (int r = unzGoToFirstFile(zf); r == UNZ_OK; r = unzGoToNextFile(zf)) {
    if (!visit(StoredName(zf))) return;
  }
}

bool ZipReader::Locate(const QString& name) const {
  if (!handle_) return false;
  auto zf = static_cast<unzFile>(handle_);
  // Archive names are 8-bit; compare them as such, without regard to case.
  for (int r = unzGoToFirstFile(zf); r == UNZ_OK; r = unzGoToNextFile(zf)) {
    if (StoredName(zf).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

bool ZipReader::HasEntryNoCase(const QString& name) const { return Locate(name); }

std::optional<QByteArray> ZipReader::Extract(const QString& name) const {
  if (!Locate(name)) return std::nullopt;
  auto zf = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  StoredName(zf, &info);
  if (info.uncompressed_size > quint64(kMaxEntrySize)) return std::nullopt;
  if (unzOpenCurrentFile(zf) != UNZ_OK) return std::nullopt;
  QByteArray out;
  out.resize(qsizetype(info.uncompressed_size));
  qint64 got = 0;
  bool ok = true;
  while (got < out.size()) {
    const int r = unzReadCurrentFile(zf, out.data() + got, unsigned(std::min<qint64>(out.size() - got, 1 << 20)));
    if (r < 0) {
      ok = false;
      break;
    }
    if (r == 0) break;
    got += r;
  }
  // A short read means the declared size lied or the data is damaged; the CRC check catches the rest.
  const int closeResult = unzCloseCurrentFile(zf);
  if (!ok || got != out.size() || closeResult != UNZ_OK) return std::nullopt;
  return out;
}

bool ZipReader::ExtractInto(const QString& name, QByteArray& out) const {
  out.resize(0);
  if (!Locate(name)) return false;
  auto zf = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  constexpr int kStored = 0, kDeflated = 8;
  if (info.compression_method != kStored && info.compression_method != kDeflated) return false;
  if (info.uncompressed_size > quint64(kMaxEntrySize) || info.compressed_size > quint64(kMaxEntrySize)) return false;
  // The compressed bytes in one read from the archive file, from where minizip finds them.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zf, &method, &level, 1) != UNZ_OK) return false;
  const ZPOS64_T at = unzGetCurrentFileZStreamPos64(zf);
  unzCloseCurrentFile(zf);
  QFile file(LocalPath(path_));
  packed_.resize(qsizetype(info.compressed_size));
  if (at == 0 || !file.open(QIODevice::ReadOnly) || !file.seek(qint64(at)) ||
      file.read(packed_.data(), packed_.size()) != packed_.size())
    return false;

  const auto size = std::size_t(info.uncompressed_size);
  out.resize(qsizetype(size));
  bool ok = true;
  if (info.compression_method == kStored) {
    ok = info.compressed_size == info.uncompressed_size;
    if (ok) std::copy_n(packed_.constData(), size, out.data());
  } else {
    if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
    ok = inflater_ &&
         libdeflate_deflate_decompress(static_cast<libdeflate_decompressor*>(inflater_), packed_.constData(),
                                       std::size_t(packed_.size()), out.data(), size, nullptr) == LIBDEFLATE_SUCCESS;
  }
  if (ok) ok = libdeflate_crc32(0, out.constData(), size) == info.crc;
  if (!ok) out.resize(0);
  return ok;
}

}  // namespace plat
