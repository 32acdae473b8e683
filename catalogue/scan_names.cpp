/*
 * Turns a folder entry's name into the flags and backslash path for the scan, and an archive's
 * file name into its map name.
 */
#include "catalogue/scan_names.h"

#include "platform/system/files.h"

ScanEntryNames ScanNamesOf(const QString& folder, const QString& name) {
  ScanEntryNames out;
  out.skipped = name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar('\\'));
  out.archive = plat::ExtractExt(name) == QLatin1String("pk3");
  out.mappath = folder;
  out.mappath.replace(QChar('/'), QChar('\\'));
  return out;
}

QString MapNameOf(const QString& fileName) {
  QString name = fileName;
  // Case counts here: "a.PK3" stays whole.
  name.remove(QStringLiteral(".pk3"));
  return name;
}
