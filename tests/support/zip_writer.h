#pragma once
// Writes real zip archives for tests, entries stored under any name given.
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipEntry {
  QString name;  // stored as 8-bit text, exactly as given
  QByteArray data;
};

// Deflated entries; false when the file cannot be written.
bool WriteZip(const QString& path, const std::vector<ZipEntry>& entries);

}  // namespace testing_support
