#pragma once
// What the scan and the parsing make of the name of one entry of a folder listing.
#include <QString>

struct ScanEntryNames {
  bool skipped = false;  // ".", "..", or a name holding a backslash, which every path would split
  bool archive = false;  // the extension is exactly "pk3"
  QString mappath;       // the listed folder with every '/' written as '\'
};

ScanEntryNames ScanNamesOf(const QString& folder, const QString& name);
// The map name of an archive's file name: the name with every ".pk3" taken out.
QString MapNameOf(const QString& fileName);
