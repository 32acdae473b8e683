#pragma once
// The zip reader: one archive open at a time, or none.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

struct unz_file_info64_s;

namespace plat {

class ZipReader {
 public:
  // An entry that declares more than this is never extracted.
  static constexpr qint64 kMaxEntrySize = qint64(256) << 20;

  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive at path, closing any archive open before. False when it is no zip or
  // no regular file.
  bool Open(const QString& path);
  // Opens an archive held in memory, as Open does a file; Path() is then empty.
  bool OpenBytes(QByteArray bytes);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  QString Path() const { return path_; }

  // Entry names are decoded by the archive's UTF-8 flag: UTF-8 with it, IBM 437 without.
  // Visits the stored names (letter case kept) in archive order until the visitor returns false.
  void ForEachEntry(const std::function<bool(const QString& storedName)>& visit) const;
  // The entry's bytes, as ExtractInto gives them, in a buffer of their own; the name is
  // compared without regard to case. None when missing, damaged, stored with a method other
  // than deflate or none, or larger than kMaxEntrySize.
  std::optional<QByteArray> Extract(const QString& name) const;
  bool HasEntryNoCase(const QString& name) const;
  // The same entry inflated in one call into `out`, which is resized to the size the
  // archive's directory gives and keeps its storage for the next call; the bytes are checked
  // against the stored CRC. False (and `out` empty) when missing, damaged, stored with a
  // method other than deflate or none, or larger than kMaxEntrySize.
  bool ExtractInto(const QString& name, QByteArray& out) const;
  // The first maxBytes bytes of the entry, or all of it when it is shorter; nothing past them
  // is inflated. None as for Extract. An entry that is read whole is checked against its CRC;
  // of a longer one only what the prefix needed is read, and its CRC cannot be checked.
  std::optional<QByteArray> ExtractPrefix(const QString& name, qint64 maxBytes) const;

 private:
  struct NameIndex;
  struct MemoryFile;
  bool Locate(const QString& name) const;
  // The located entry's declared sizes, method and CRC, when it may be extracted at all.
  bool Extractable(unz_file_info64_s* info) const;
  void* handle_ = nullptr;
  QString path_;
  std::unique_ptr<MemoryFile> memory_;  // the archive's bytes when it was opened from memory
  // Kept between extractions: the compressed bytes of the last entry and the inflater.
  mutable QByteArray packed_;
  mutable void* inflater_ = nullptr;
  mutable std::shared_ptr<NameIndex> index_;  // built by the first look-up
};

// Deflates bytes at the fastest level into the layout qUncompress reads: the length as four
// bytes, most significant first, then a zlib stream. One compressor serves every call, so a
// call costs only its bytes: for thousands of small texts. A Deflater serves one thread.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Empty when the bytes do not fit that layout.
  QByteArray Deflate(const char* data, qsizetype size);

 private:
  void* compressor_;
};

}  // namespace plat
