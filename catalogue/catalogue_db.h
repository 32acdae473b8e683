#pragma once
// The SQLite catalogue Brakmoor.db: its download, the category names and the per-map rows.
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/db/database.h"

class TMaps;

// The connection is Catalogue.CatalogueDb (catalogue_state.h). Statements take every outside
// value as a bound parameter.

// Limits of the download; the program uses the defaults, tests point it at their own server.
struct CatalogueFetchOptions {
  int port = 80;  // unless the download host names its own
  int connectTimeoutMs = 5000;
  int headTimeoutMs = 5000;         // the request, the status line and every header line together
  int bodyTimeoutMs = 120000;       // the whole body
  qint64 minRateBytes = 16 * 1024;  // the body must bring at least this much
  int minRateWindowMs = 5000;       // in every span of this length
  qint64 maxBodyBytes = qint64(64) << 20;
  // The one wait for a catalogue that another program holds locked.
  int busyTimeoutMs = 2000;
};

// Fetches the file when it is missing, not writable or empty, opens it and reads the category names.
void LoadCatalogue();
void LoadCatalogue(const CatalogueFetchOptions& options);
// Reads the catalogue rows of the map names (any case) in one pass over the table, keeping
// only theirs, for LoadMapFilter and WriteMapRow to answer from.
void ReadMapRows(const QStringList& mapNames);
// Sets the record's category flags and bot count from the rows of a map name (any case): from
// those read at start-up, else from a row query of its own.
void LoadMapFilter(TMaps& record, const QString& mapName);

enum class RowWrite { Failed, Updated, Inserted };
// Writes the row of a map key (its lower-cased name): updates every row of the key when it
// has one, else inserts one. The rows read at start-up follow a write that succeeded.
RowWrite WriteMapRow(const QString& mapfile, const QString& categories, const QString& bots);
