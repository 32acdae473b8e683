#include "catalogue/arena.h"

#include <QSet>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/clean_text.h"
#include "catalogue/map_list.h"
#include "catalogue/scan_names.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/window.h"
#include "platform/input/keys.h"
#include "platform/system/ahead.h"
#include "platform/system/files.h"
#include "platform/system/process_exit.h"

namespace {

const QString kNoDescription = QStringLiteral("No description available.");

// Every key reads the arena text with TABs and pairs of blanks taken out; the text keys also
// without the blank in front of a quote.
QString PreparedForNumbers(const QString& arena) {
  QString s = arena;
  s.remove(QChar('\t'));
  s.replace(QStringLiteral("  "), QString());
  return s;
}
QString PreparedForTexts(QString forNumbers) {
  forNumbers.replace(QStringLiteral(" \""), QStringLiteral("\""));
  return forNumbers;
}

// The value behind `key` + '"' up to the next '"'; a missing marker counts as position 0.
QString TextValue(const QString& s, const QString& key) {
  const qsizetype marker = s.indexOf(key + QChar('"'));  // -1 when absent: 1-based position 0
  const qsizetype start = marker + 1 + 9 - 1;            // 0-based index 9 characters behind it
  if (start >= s.size()) return {};
  const qsizetype quote = s.indexOf(QChar('"'), start);
  QString value = quote < 0 ? s.mid(start) : s.mid(start, quote - start);
  if (value.size() > kMaxArenaValueChars) value.truncate(kMaxArenaValueChars);
  return CleanText(value);
}

int IntValue(const QString& s, const QString& key, bool cutAtCr) {
  const qsizetype start = s.indexOf(key) + 1 + key.size() - 1;
  if (start >= s.size()) return 0;
  qsizetype end = s.size();
  if (cutAtCr) {
    const qsizetype cr = s.indexOf(QChar('\r'), start);
    if (cr >= 0) end = cr;
  }
  return TextToInt(s.mid(start, end - start));
}

QString LongnameIn(const QString& forTexts) {
  QString value = TextValue(forTexts, QStringLiteral("longname"));
  if (!value.isEmpty()) value[0] = QChar(char16_t(QChar::toUpper(char32_t(value[0].unicode()))));
  return value;
}
QString BriefingIn(const QString& forTexts) {
  const QString value = TextValue(forTexts, QStringLiteral("briefing"));
  return value.isEmpty() ? kNoDescription : value;
}
int MapXIn(const QString& forNumbers) { return IntValue(forNumbers, QStringLiteral("mapposition_x"), true); }
int MapYIn(const QString& forNumbers) { return IntValue(forNumbers, QStringLiteral("mapposition_y"), true); }
int TimelimitIn(const QString& forNumbers) { return IntValue(forNumbers, QStringLiteral("timelimit"), false); }

// The five keys of one arena text, each as its own function gives it, the text prepared once.
struct ArenaKeys {
  explicit ArenaKeys(const QString& arena)
      : forNumbers(PreparedForNumbers(arena)), forTexts(PreparedForTexts(forNumbers)) {}
  QString forNumbers;
  QString forTexts;
};

QString CachePath(const QString& name) { return QStringLiteral("temp/") + name + QStringLiteral(".arena"); }

bool EscHeld() { return Catalogue.EscPoll.Poll() != 0; }

void StatusText(const QString& text) {
  if (Controls.MainWindow) Controls.MainWindow->SetStatusText(text);
}

const QString kNavFolder = QStringLiteral("omni-bot/et/nav");

// The names in the navigation folder, listed once for all maps: a map whose files are not
// among them has none, and only the files that are there are opened.
QSet<QString> ListNavFolder() {
  QSet<QString> names;
  plat::FolderListing listing;
  if (!listing.Open(kNavFolder)) return names;
  for (QString name = listing.Next(); !name.isEmpty(); name = listing.Next()) names.insert(name);
  listing.Close();
  return names;
}

bool NavFilePresent(const QSet<QString>& navNames, const QString& name) {
  if (!navNames.contains(name)) return false;
  auto f = plat::OpenFile(kNavFolder + QStringLiteral("/") + name, plat::OpenMode::ReadWrite);
  if (!f) return false;
  f->Close();
  return true;
}

void FillNav(TMaps& record, const QSet<QString>& navNames) {
  record.nav = {QString(), QString(), QString()};
  if (!IsPlainName(record.pk3name)) return;
  if (NavFilePresent(navNames, record.pk3name + QStringLiteral(".way"))) record.nav[0] = QStringLiteral("W");
  if (NavFilePresent(navNames, record.pk3name + QStringLiteral(".gm"))) record.nav[1] = QStringLiteral("S");
  if (NavFilePresent(navNames, record.pk3name + QStringLiteral("_goals.gm"))) record.nav[2] = QStringLiteral("G");
}

void FillFromArena(TMaps& record, const ArenaKeys& keys) {
  // BriefingIn(keys.forTexts), as the record's arena text gives it again when it is read.
  record.briefing.FromArenaText();
  record.x = MapXIn(keys.forNumbers);
  record.y = MapYIn(keys.forNumbers);
  record.timelimit = TimelimitIn(keys.forNumbers);
}

std::unique_ptr<plat::Stream> ExtractArena(plat::ZipReader* reader, const QString& name) {
  if (!reader || !reader->IsOpen()) return nullptr;
  // Only what ReadArena keeps is inflated: an arena of blanks may hold hundreds of megabytes.
  auto bytes = reader->ExtractPrefix(QStringLiteral("scripts/") + name + QStringLiteral(".arena"), kMaxArenaBytes);
  if (!bytes) return nullptr;
  return plat::MemoryStream(std::move(*bytes));
}

// Where a map's arena text was found, and what the record takes from it.
struct ArenaFound {
  enum Where : quint8 { kNotLooked, kCache, kArchive, kNowhere };
  Where where = kNotLooked;
  QByteArray copy;  // found in the archive: the bytes for the cache copy
  PackedText text;
  QString title;
  int x = 0;
  int y = 0;
  int timelimit = 0;
  bool empty = true;
};

// The cache copy of the map's arena, else the one in its archive when there is a reader to
// open that with. Reads only: the caller logs, and writes the cache copy.
ArenaFound FindArena(const QString& mapname, const QString& archive, bool cacheable, plat::ZipReader* reader,
                     plat::Deflater& deflater) {
  ArenaFound found;
  std::unique_ptr<plat::Stream> arena;
  if (cacheable) arena = plat::OpenFile(CachePath(mapname), plat::OpenMode::Read);
  found.where = ArenaFound::kCache;
  if (!arena) {
    if (reader && reader->Open(archive)) arena = ExtractArena(reader, mapname);
    found.where = arena ? ArenaFound::kArchive : ArenaFound::kNowhere;
  }
  if (!arena) return found;
  QByteArray bytes = arena->Read(std::min(arena->Size(), kMaxArenaBytes));
  arena.reset();
  const QString arenatext = QString::fromLatin1(bytes);
  if (found.where == ArenaFound::kArchive && cacheable) found.copy = std::move(bytes);
  found.text = PackedText::Deflated(arenatext, deflater);
  const ArenaKeys keys(arenatext);
  found.title = LongnameIn(keys.forTexts);
  found.x = MapXIn(keys.forNumbers);
  found.y = MapYIn(keys.forNumbers);
  found.timelimit = TimelimitIn(keys.forNumbers);
  found.empty = arenatext.isEmpty();
  return found;
}

// One record's look for its arena, queued for the threads that read ahead.
struct ArenaLook {
  const TMaps* record = nullptr;
  QString mapname;
  QString archive;
  bool ahead = false;  // else the GUI thread looks in turn
  bool operator==(const ArenaLook& other) const { return record == other.record; }
};
using ArenasAhead = plat::AheadQueue<ArenaLook, ArenaFound>;

// The cache copies and archives of all scanned maps are read and their arena texts parsed on
// threads of their own, a little ahead of the records' turns. A map name's first record alone
// is read ahead: a later one must see the cache copy that the first one's turn may write.
std::unique_ptr<ArenasAhead> ReadArenasAhead() {
  std::vector<ArenaLook> looks;
  QSet<QString> names;  // case-folded: a cache copy's name may not tell letter case apart
  MapList.ForEach([&looks, &names](const std::shared_ptr<TMaps>& record) {
    ArenaLook look{record.get(), record->mapname, record->mappath + QStringLiteral("\\") + record->fileName, false};
    const QString folded = record->mapname.toCaseFolded();
    look.ahead = IsPlainName(record->mapname) && !names.contains(folded);
    names.insert(folded);
    looks.push_back(std::move(look));
  });
  if (looks.empty()) return nullptr;
  const bool archives = Controls.ArchiveReader != nullptr;
  // Most of a look is waiting on the file system, so several threads help; a few maps need one.
  const unsigned threads = unsigned(
      std::min<std::size_t>({6, std::max(std::thread::hardware_concurrency(), 2u) - 1, 1 + looks.size() / 500}));
  auto makeFor = [archives] {
    // Each thread its own compressor and archive reader.
    auto deflater = std::make_shared<plat::Deflater>();
    auto reader = std::make_shared<plat::ZipReader>();
    return ArenasAhead::Make([deflater, reader, archives](const ArenaLook& look) {
      if (!look.ahead) return ArenaFound{};
      ArenaFound found = FindArena(look.mapname, look.archive, true, archives ? reader.get() : nullptr, *deflater);
      reader->Close();
      return found;
    });
  };
  return std::make_unique<ArenasAhead>(std::move(looks), makeFor, threads, 64);
}

// The record's mapname and pk3name are made before the catalogue rows are read.
void ParseScanned(const std::shared_ptr<TMaps>& record, const QSet<QString>& navNames, ArenasAhead* ahead,
                  plat::Deflater& deflater) {
  if (EscHeld()) plat::EndProcess(0);

  const bool cacheable = IsPlainName(record->mapname);
  ArenaFound found;
  if (ahead) found = ahead->Take(ArenaLook{record.get(), {}, {}, false}).value_or(ArenaFound{});
  if (found.where == ArenaFound::kNotLooked)
    found = FindArena(record->mapname, record->mappath + QStringLiteral("\\") + record->fileName, cacheable,
                      Controls.ArchiveReader, deflater);
  if (found.where == ArenaFound::kCache)
    LogLine(QStringLiteral("Arenafile loaded from cache: ") + record->mapname + QStringLiteral(".arena"));
  else if (found.where == ArenaFound::kArchive)
    LogLine(QStringLiteral("Arenafile loaded from PK3, added to cache: ") + record->mapname + QStringLiteral(".arena"));
  const bool arena = found.where == ArenaFound::kCache || found.where == ArenaFound::kArchive;
  if (!arena) {
    LogLine(QStringLiteral("Arenafile not found, skipped ") + record->mapname);
    std::fprintf(stdout, "Not found: %s\n", record->mapname.toLocal8Bit().constData());
    std::fflush(stdout);
    Catalogue.SkippedCount += 1;
  } else {
    Catalogue.ParsedCount += 1;
  }
  const int percent = Catalogue.Pk3Count > 0 ? int(qint64(Catalogue.ParsedCount) * 100 / Catalogue.Pk3Count) : 0;
  StatusText(QString::number(Catalogue.Pk3Count) + QStringLiteral(" Maps found. [") + QString::number(percent) +
             QStringLiteral("%] Parsing ") + record->mappath + QStringLiteral("\\") + record->fileName);
  if (Catalogue.ParsedCount % 10 == 1) LoaderFrame();

  if (!arena) {
    record->Remove();
  } else {
    FillNav(*record, navNames);
    if (found.where == ArenaFound::kArchive && cacheable) plat::WriteWholeFile(CachePath(record->mapname), found.copy);
    record->arenatext = std::move(found.text);
    record->title = std::move(found.title);
    if (found.empty) {
      LogLine(QStringLiteral("Warning! Map has no Arena file, skipped: ") + record->mapname);
      record->Remove();
    }
    // The briefing is given again from the record's arena text when it is read.
    record->briefing.FromArenaText();
    record->x = found.x;
    record->y = found.y;
    record->timelimit = found.timelimit;
  }
  if (Controls.ArchiveReader) Controls.ArchiveReader->Close();
  LoadMapFilter(*record, record->pk3name);
}

struct StandardMap {
  const char* name;
  const char* missing;
};
const StandardMap kStandardMaps[] = {
    {"oasis", "Error: Can't add standard map oasis!"},     {"goldrush", "Error: Can't add standard map goldrush!"},
    {"battery", "Error: Can't add standard map battery!"}, {"radar", "Error: Can't add standard map radar!"},
    {"railgun", "Error: Can't add standard map railgun!"}, {"fueldump", "Error: Can't add standard map fueldump!"},
};

int AddStandardMapWith(const QString& name, plat::Deflater& deflater) {
  std::shared_ptr<TMaps> record = TMaps::New();
  record->mappath = Settings.EtmainPath;
  record->fileName = QStringLiteral("pak0.pk3");
  record->mapname = record->fileName;
  record->mapname.remove(QStringLiteral(".pk3"));
  record->pk3name = name;

  std::unique_ptr<plat::Stream> arena = plat::OpenFile(CachePath(name), plat::OpenMode::Read);
  int writeCopy = 0;
  if (arena) {
    LogLine(QStringLiteral("Arenafile loaded from cache: ") + name + QStringLiteral(".arena"));
  } else {
    arena = ExtractArena(Controls.ArchiveReader, name);
    if (arena) {
      LogLine(QStringLiteral("Arenafile loaded from PK3: ") + name + QStringLiteral(".arena"));
      writeCopy = 1;
    }
  }
  const int found = arena ? 1 : 0;
  if (!arena) {
    LogLine(QStringLiteral("Arenafile not found, skipped ") + name);
    Catalogue.SkippedCount += 1;
  } else {
    Catalogue.ParsedCount += 1;
  }
  const QString arenatext = ReadArena(arena.get(), name, writeCopy);
  record->arenatext = PackedText::Deflated(arenatext, deflater);
  arena.reset();
  const ArenaKeys keys(arenatext);
  record->title = QStringLiteral("\tET: ") + LongnameIn(keys.forTexts);
  FillFromArena(*record, keys);
  record->org = 1;
  LoadMapFilter(*record, record->pk3name);
  return found;
}

}  // namespace

bool IsPlainName(const QString& name) {
  return !name.contains(QChar('/')) && !name.contains(QChar('\\')) && !name.contains(QChar(0));
}

QString ArenaLongname(const QString& arenaText) { return LongnameIn(ArenaKeys(arenaText).forTexts); }
QString ArenaBriefing(const QString& arenaText) { return BriefingIn(ArenaKeys(arenaText).forTexts); }
int ArenaMapX(const QString& arenaText) { return MapXIn(PreparedForNumbers(arenaText)); }
int ArenaMapY(const QString& arenaText) { return MapYIn(PreparedForNumbers(arenaText)); }
int ArenaTimelimit(const QString& arenaText) { return TimelimitIn(PreparedForNumbers(arenaText)); }

QString ReadArena(plat::Stream* stream, const QString& name, int writeCopy) {
  if (!stream) return {};
  const qint64 size = std::min(stream->Size(), kMaxArenaBytes);
  const QByteArray bytes = stream->Read(size);
  // The raw bytes are stored, so a later cache hit decodes to the same text. Anything past the
  // size limit is missing from the copy as well.
  if (writeCopy != 0 && IsPlainName(name)) plat::WriteWholeFile(CachePath(name), bytes);
  return QString::fromLatin1(bytes);
}

int AddStandardMap(const QString& name) {
  plat::Deflater deflater;
  return AddStandardMapWith(name, deflater);
}

void ParseMaps() {
  Catalogue.EscPoll.Restart();
  std::unique_ptr<ArenasAhead> ahead;
  // The catalogue rows of every map found, and the navigation files, each read once.
  {
    QStringList names;
    // The names are the records' own: the catalogue's keys then share their text.
    MapList.ForEach([&names](const std::shared_ptr<TMaps>& record) {
      record->mapname = MapNameOf(record->fileName);
      record->pk3name = record->mapname;
      names.append(record->mapname);
    });
    for (const StandardMap& m : kStandardMaps) names.append(QString::fromLatin1(m.name));
    ahead = ReadArenasAhead();
    ReadMapRows(names);
  }
  const QSet<QString> navNames = ListNavFolder();
  plat::Deflater deflater;
  MapList.ForEach([&navNames, &ahead, &deflater](const std::shared_ptr<TMaps>& record) {
    ParseScanned(record, navNames, ahead.get(), deflater);
  });
  ahead.reset();

  const bool open =
      Controls.ArchiveReader && Controls.ArchiveReader->Open(Settings.EtmainPath + QStringLiteral("/pak0.pk3"));
  int missing = 6;
  for (const StandardMap& m : kStandardMaps) {
    const QString name = QString::fromLatin1(m.name);
    if (open && ZipHasFile(QStringLiteral("maps/") + name + QStringLiteral(".bsp")) != 0)
      missing -= AddStandardMapWith(name, deflater);
    else
      LogLine(QString::fromLatin1(m.missing));
  }
  if (missing == 0) LogLine(QStringLiteral("Standard maps added."));
  if (Controls.ArchiveReader) Controls.ArchiveReader->Close();
}
