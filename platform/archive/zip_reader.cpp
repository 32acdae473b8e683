#include "platform/archive/zip_reader.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unzip.h>

#include <QFile>
#include <QHash>
#include <algorithm>

#include "platform/system/files.h"

namespace plat {

namespace {

// Names without the UTF-8 flag are in the zip format's own code page, IBM 437; its lower
// half is ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uLong kUtf8NameFlag = 1u << 11;

QString FromCp437(const char* bytes, qsizetype n) {
  QString out(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = QChar(b < 0x80 ? char16_t(b) : kCp437High[b - 0x80]);
  }
  return out;
}

QString StoredName(unzFile zf, unz_file_info64* infoOut = nullptr) {
  unz_file_info64 info{};
  char name[4096];
  if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return {};
  if (infoOut) *infoOut = info;
  const auto n = qsizetype(std::min<qint64>(info.size_filename, sizeof name - 1));
  return (info.flag & kUtf8NameFlag) != 0 ? QString::fromUtf8(name, n) : FromCp437(name, n);
}

// Only a regular file is opened: opening a FIFO or a device would wait for a writer forever.
bool IsRegularFile(const QByteArray& localPath) {
  struct stat st {};
  return ::stat(localPath.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// minizip's file functions over bytes in memory: each open gives a cursor of its own.
struct ZipReader::MemoryFile {
  QByteArray bytes;
  struct Cursor {
    const QByteArray* bytes;
    ZPOS64_T pos;
  };
  static voidpf ZCALLBACK Open(voidpf opaque, const void*, int) {
    return new Cursor{&static_cast<MemoryFile*>(opaque)->bytes, 0};
  }
  static uLong ZCALLBACK Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* c = static_cast<Cursor*>(stream);
    const auto length = ZPOS64_T(c->bytes->size());
    const uLong n = c->pos >= length ? 0 : uLong(std::min<ZPOS64_T>(size, length - c->pos));
    std::copy_n(c->bytes->constData() + c->pos, n, static_cast<char*>(buf));
    c->pos += n;
    return n;
  }
  static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->pos; }
  static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* c = static_cast<Cursor*>(stream);
    const auto length = ZPOS64_T(c->bytes->size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
      base = c->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
      base = length;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
      return -1;
    if (offset > length || base > length - offset) return -1;
    c->pos = base + offset;
    return 0;
  }
  static int ZCALLBACK Close(voidpf, voidpf stream) {
    delete static_cast<Cursor*>(stream);
    return 0;
  }
  static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

struct ZipReader::NameIndex {
  QHash<QString, unz64_file_pos> positions;  // case-folded name -> its first entry
};

ZipReader::ZipReader() = default;

ZipReader::~ZipReader() {
  Close();
  if (inflater_) libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(inflater_));
}

bool ZipReader::Open(const QString& path) {
  Close();
  const QByteArray p = QFile::encodeName(LocalPath(path));
  if (!IsRegularFile(p)) return false;
  handle_ = unzOpen64(p.constData());
  if (handle_) path_ = path;
  return handle_ != nullptr;
}

bool ZipReader::OpenBytes(QByteArray bytes) {
  Close();
  memory_ = std::make_unique<MemoryFile>();
  memory_->bytes = std::move(bytes);
  zlib_filefunc64_def functions{};
  functions.zopen64_file = MemoryFile::Open;
  functions.zread_file = MemoryFile::Read;
  functions.zwrite_file = MemoryFile::Write;
  functions.ztell64_file = MemoryFile::Tell;
  functions.zseek64_file = MemoryFile::Seek;
  functions.zclose_file = MemoryFile::Close;
  functions.zerror_file = MemoryFile::Error;
  functions.opaque = memory_.get();
  handle_ = unzOpen2_64("", &functions);
  if (!handle_) memory_.reset();
  return handle_ != nullptr;
}

void ZipReader::Close() {
  if (handle_) unzClose(static_cast<unzFile>(handle_));
  handle_ = nullptr;
  path_.clear();
  index_.reset();
  memory_.reset();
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
  // Names compare as text without regard to case (simple case folding, as QString::compare
  // does), so one pass over the directory serves every later look-up.
  if (!index_) {
    index_ = std::make_shared<NameIndex>();
    for (int r = unzGoToFirstFile(zf); r == UNZ_OK; r = unzGoToNextFile(zf)) {
      unz64_file_pos pos{};
      if (unzGetFilePos64(zf, &pos) != UNZ_OK) break;
      const QString key = StoredName(zf).toCaseFolded();
      if (!index_->positions.contains(key)) index_->positions.insert(key, pos);
    }
  }
  const auto it = index_->positions.constFind(name.toCaseFolded());
  return it != index_->positions.constEnd() && unzGoToFilePos64(zf, &it.value()) == UNZ_OK;
}

bool ZipReader::HasEntryNoCase(const QString& name) const { return Locate(name); }

std::optional<QByteArray> ZipReader::Extract(const QString& name) const {
  QByteArray out;
  if (!ExtractInto(name, out)) return std::nullopt;
  return out;
}

bool ZipReader::Extractable(unz_file_info64* infoOut) const {
  auto zf = static_cast<unzFile>(handle_);
  unz_file_info64& info = *infoOut;
  if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  constexpr int kStored = 0, kDeflated = 8;
  if (info.compression_method != kStored && info.compression_method != kDeflated) return false;
  if (info.compression_method == kStored && info.compressed_size != info.uncompressed_size) return false;
  return info.uncompressed_size <= quint64(kMaxEntrySize) && info.compressed_size <= quint64(kMaxEntrySize);
}

bool ZipReader::ExtractInto(const QString& name, QByteArray& out) const {
  out.resize(0);
  if (!Locate(name)) return false;
  auto zf = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  if (!Extractable(&info)) return false;
  // The compressed bytes in one read from the archive, from where minizip finds them.
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zf, &method, &level, 1) != UNZ_OK) return false;
  const ZPOS64_T at = unzGetCurrentFileZStreamPos64(zf);
  unzCloseCurrentFile(zf);
  packed_.resize(qsizetype(info.compressed_size));
  if (at == 0) return false;
  if (memory_) {
    const auto length = quint64(memory_->bytes.size());
    if (at > length || info.compressed_size > length - at) return false;
    std::copy_n(memory_->bytes.constData() + at, packed_.size(), packed_.data());
  } else {
    QFile file(LocalPath(path_));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(at)) ||
        file.read(packed_.data(), packed_.size()) != packed_.size())
      return false;
  }

  const auto size = std::size_t(info.uncompressed_size);
  out.resize(qsizetype(size));
  bool ok = true;
  if (info.compression_method == 0) {
    std::copy_n(packed_.constData(), size, out.data());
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

std::optional<QByteArray> ZipReader::ExtractPrefix(const QString& name, qint64 maxBytes) const {
  if (maxBytes < 0 || !Locate(name)) return std::nullopt;
  auto zf = static_cast<unzFile>(handle_);
  unz_file_info64 info{};
  if (!Extractable(&info)) return std::nullopt;
  const qint64 want = std::min(qint64(info.uncompressed_size), maxBytes);
  // minizip inflates as it is asked for bytes, a window of compressed bytes at a time.
  if (unzOpenCurrentFile(zf) != UNZ_OK) return std::nullopt;
  QByteArray out(qsizetype(want), Qt::Uninitialized);
  qint64 got = 0;
  while (got < want) {
    const int n = unzReadCurrentFile(zf, out.data() + got, unsigned(std::min<qint64>(want - got, 1 << 20)));
    if (n <= 0) break;
    got += n;
  }
  // Once every byte has been read, closing compares the CRC.
  const bool whole = want == qint64(info.uncompressed_size);
  const int closed = unzCloseCurrentFile(zf);
  if (got != want || (whole && closed != UNZ_OK)) return std::nullopt;
  return out;
}

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(1)) {}

Deflater::~Deflater() {
  if (compressor_) libdeflate_free_compressor(static_cast<libdeflate_compressor*>(compressor_));
}

QByteArray Deflater::Deflate(const char* data, qsizetype size) {
  auto* compressor = static_cast<libdeflate_compressor*>(compressor_);
  if (!compressor || size < 0 || size > qsizetype(0xFFFFFFFFu)) return {};
  const size_t bound = libdeflate_zlib_compress_bound(compressor, size_t(size));
  QByteArray out(qsizetype(bound) + 4, Qt::Uninitialized);
  auto* b = reinterpret_cast<uchar*>(out.data());
  const auto n = quint32(size);
  b[0] = uchar(n >> 24), b[1] = uchar(n >> 16), b[2] = uchar(n >> 8), b[3] = uchar(n);
  const size_t written = libdeflate_zlib_compress(compressor, data, size_t(size), b + 4, bound);
  if (written == 0) return {};
  out.truncate(qsizetype(written) + 4);
  return out;
}

}  // namespace plat
