#pragma once
// Writes real zip archives for tests, entries stored under any name given.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipEntry {
  ZipEntry() = default;
  ZipEntry(QString n, QByteArray d = {}) : name(std::move(n)), data(std::move(d)) {}
  // The name stored as UTF-8 with the archive's UTF-8 flag (bit 11) set.
  static ZipEntry Utf8(const QString& n, const QByteArray& d);
  // These bytes as the stored name, without the flag.
  static ZipEntry Raw(const QByteArray& storedName, const QByteArray& d);

  QString name;  // stored as 8-bit text, exactly as given, unless utf8 or rawName says otherwise
  QByteArray data;
  bool utf8 = false;
  QByteArray rawName;
};

// Deflated entries; false when the file cannot be written.
bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries);
// One deflated entry of `head` followed by `fillBytes` copies of `fill`, written a megabyte at
// a time (an entry of hundreds of megabytes is never held whole), then the other entries.
bool WriteZipWithLongEntry(const QString& path, const QString& name, const QByteArray& head, char fill,
                           qint64 fillBytes, const std::vector<ZipEntry>& others = {});

}  // namespace testing_support
