#pragma once
// The SQLite catalogue Brakmoor.db: its download, the category names and the per-map rows.
#include <QString>
#include <memory>

#include "platform/db/database.h"

// The open catalogue connection, or null when it could not be opened; the result of the
// most recent catalogue statement. Statements take every outside value as a bound parameter.
extern std::shared_ptr<plat::Database> CatalogueDb;
extern std::shared_ptr<plat::Query> CatalogueQuery;

// Limits of the download; the program uses the defaults, tests point it at their own server.
struct CatalogueFetchOptions {
  int port = 80;  // unless the download host names its own
  int connectTimeoutMs = 5000;
  int headTimeoutMs = 5000;         // the request, the status line and every header line together
  int bodyTimeoutMs = 120000;       // the whole body
  qint64 minRateBytes = 16 * 1024;  // the body must bring at least this much
  int minRateWindowMs = 5000;       // in every span of this length
  qint64 maxBodyBytes = qint64(64) << 20;
};

// Fetches the file when it is missing, not writable or empty, opens it and reads the category names.
void LoadCatalogue();
void LoadCatalogue(const CatalogueFetchOptions& options);
// Reads the row of a map name (any case) into CurrentMap: its category flags and bot count.
int LoadMapFilter(const QString& mapName);
