#pragma once
// Arena parsing through the cache folder temp/, and the six standard maps.
#include <QString>

namespace plat {
class Stream;
}

// Arena text beyond this many bytes is not read (real arena files are a few hundred bytes).
constexpr qint64 kMaxArenaBytes = qint64(1) << 20;
// A title or briefing value is cut to this many characters before it is cleaned.
constexpr qsizetype kMaxArenaValueChars = 4096;

// Fills the scanned records, removes those without arena text, adds the standard maps.
void ParseMaps();
// Creates and fills the record of one standard map from the archive open in ArchiveReader;
// 1 when its arena text was found, else 0.
int AddStandardMap(const QString& name);
// The stream's bytes as text, one character per byte; with writeCopy also the copy
// "temp/<name>.arena". A null stream gives "".
QString ReadArena(plat::Stream* stream, const QString& name, int writeCopy);

QString ArenaLongname(const QString& arenaText);
QString ArenaBriefing(const QString& arenaText);
int ArenaMapX(const QString& arenaText);
int ArenaMapY(const QString& arenaText);
int ArenaTimelimit(const QString& arenaText);

// A name that can stand in a path as one component: no '/', '\' or NUL.
bool IsPlainName(const QString& name);
