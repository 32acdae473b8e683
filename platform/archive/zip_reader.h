#pragma once
// The zip reader: one archive open at a time, or none.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace plat {

class ZipReader {
 public:
  // An entry that declares more than this is never extracted.
  static constexpr qint64 kMaxEntrySize = qint64(256) << 20;

  ZipReader() = default;
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive at path, closing any archive open before. False when it is no zip or
  // no regular file.
  bool Open(const QString& path);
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

 private:
  struct NameIndex;
  bool Locate(const QString& name) const;
  void* handle_ = nullptr;
  QString path_;
  // Kept between extractions: the compressed bytes of the last entry and the inflater.
  mutable QByteArray packed_;
  mutable void* inflater_ = nullptr;
  mutable std::shared_ptr<NameIndex> index_;  // built by the first look-up
};

}  // namespace plat
