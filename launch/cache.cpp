#include "launch/cache.h"

#include <QStringList>

#include "base/log.h"
#include "platform/system/files.h"

void ClearCache() {
  plat::FolderListing listing;
  if (!listing.Open(QStringLiteral("temp"))) return;
  // The whole listing first, so that deleting does not disturb the walk through it.
  QStringList names;
  for (QString n = listing.Next(); !n.isEmpty(); n = listing.Next())
    if (n != QLatin1String(".") && n != QLatin1String("..")) names.append(n);
  listing.Close();
  for (const QString& n : names) {
    const QString path = QStringLiteral("temp/") + n;
    // A subfolder is not a file: deleting it fails and it stays.
    plat::DeleteFile(path);
    if (!plat::FileExists(path)) LogLine(path + QStringLiteral(" has been deleted from cache folder"));
  }
}
