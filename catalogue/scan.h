#pragma once
#include <QString>

// The start-up scan: folders, walk, parsing, sort, list, first entry selected.
void ScanMaps();
// Walks a folder and everything below it, one record per ".pk3" entry; 0 when the folder
// cannot be listed, else 1.
int ScanPK3(const QString& folder);
