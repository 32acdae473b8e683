#include "catalogue/arena.h"

#include <cstdio>
#include <memory>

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
#include "platform/system/files.h"
#include "platform/system/process_exit.h"

namespace {

const QString kNoDescription = QStringLiteral("No description available.");

QString Prepared(const QString& arena, bool textKey) {
  QString s = arena;
  s.remove(QChar('\t'));
  s.replace(QStringLiteral("  "), QString());
  if (textKey) s.replace(QStringLiteral(" \""), QStringLiteral("\""));
  return s;
}

// The value behind `key` + '"' up to the next '"'; a missing marker counts as position 0.
QString TextValue(const QString& arena, const QString& key) {
  const QString s = Prepared(arena, true);
  const qsizetype marker = s.indexOf(key + QChar('"'));  // -1 when absent: 1-based position 0
  const qsizetype start = marker + 1 + 9 - 1;            // 0-based index 9 characters behind it
  if (start >= s.size()) return {};
  const qsizetype quote = s.indexOf(QChar('"'), start);
  QString value = quote < 0 ? s.mid(start) : s.mid(start, quote - start);
  if (value.size() > kMaxArenaValueChars) value.truncate(kMaxArenaValueChars);
  return CleanText(value);
}

int IntValue(const QString& arena, const QString& key, bool cutAtCr) {
  const QString s = Prepared(arena, false);
  const qsizetype start = s.indexOf(key) + 1 + key.size() - 1;
  if (start >= s.size()) return 0;
  qsizetype end = s.size();
  if (cutAtCr) {
    const qsizetype cr = s.indexOf(QChar('\r'), start);
    if (cr >= 0) end = cr;
  }
  return TextToInt(s.mid(start, end - start));
}

QString CachePath(const QString& name) { return QStringLiteral("temp/") + name + QStringLiteral(".arena"); }

bool EscHeld() { return Catalogue.EscPoll.Poll() != 0; }

void StatusText(const QString& text) {
  if (MainWindow) MainWindow->SetStatusText(text);
}

bool NavFilePresent(const QString& path) {
  auto f = plat::OpenFile(path, plat::OpenMode::ReadWrite);
  if (!f) return false;
  f->Close();
  return true;
}

void FillNav(TMaps& record) {
  record.nav = {QString(), QString(), QString()};
  if (!IsPlainName(record.pk3name)) return;
  const QString base = QStringLiteral("omni-bot/et/nav/") + record.pk3name;
  if (NavFilePresent(base + QStringLiteral(".way"))) record.nav[0] = QStringLiteral("W");
  if (NavFilePresent(base + QStringLiteral(".gm"))) record.nav[1] = QStringLiteral("S");
  if (NavFilePresent(base + QStringLiteral("_goals.gm"))) record.nav[2] = QStringLiteral("G");
}

void FillFromArena(TMaps& record) {
  record.briefing = ArenaBriefing(record.arenatext);
  record.x = ArenaMapX(record.arenatext);
  record.y = ArenaMapY(record.arenatext);
  record.timelimit = ArenaTimelimit(record.arenatext);
}

std::unique_ptr<plat::Stream> ExtractArena(const QString& name) {
  if (!ArchiveReader || !ArchiveReader->IsOpen()) return nullptr;
  auto bytes = ArchiveReader->Extract(QStringLiteral("scripts/") + name + QStringLiteral(".arena"));
  if (!bytes) return nullptr;
  return plat::MemoryStream(std::move(*bytes));
}

void ParseScanned(const std::shared_ptr<TMaps>& record) {
  record->mapname = MapNameOf(record->fileName);
  record->pk3name = record->mapname;
  if (EscHeld()) plat::EndProcess(0);

  const bool cacheable = IsPlainName(record->mapname);
  std::unique_ptr<plat::Stream> arena;
  int writeCopy = 0;
  if (cacheable) arena = plat::OpenFile(CachePath(record->mapname), plat::OpenMode::Read);
  if (arena) {
    LogLine(QStringLiteral("Arenafile loaded from cache: ") + record->mapname + QStringLiteral(".arena"));
  } else {
    if (ArchiveReader && ArchiveReader->Open(record->mappath + QStringLiteral("\\") + record->fileName))
      arena = ExtractArena(record->mapname);
    if (arena) {
      LogLine(QStringLiteral("Arenafile loaded from PK3, added to cache: ") + record->mapname +
              QStringLiteral(".arena"));
      writeCopy = cacheable ? 1 : 0;
    }
  }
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
    FillNav(*record);
    record->arenatext = ReadArena(arena.get(), record->mapname, writeCopy);
    arena.reset();
    record->title = ArenaLongname(record->arenatext);
    if (record->arenatext.isEmpty()) {
      LogLine(QStringLiteral("Warning! Map has no Arena file, skipped: ") + record->mapname);
      record->Remove();
    }
    FillFromArena(*record);
  }
  if (ArchiveReader) ArchiveReader->Close();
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

}  // namespace

bool IsPlainName(const QString& name) {
  return !name.contains(QChar('/')) && !name.contains(QChar('\\')) && !name.contains(QChar(0));
}

QString ArenaLongname(const QString& arenaText) {
  QString value = TextValue(arenaText, QStringLiteral("longname"));
  if (!value.isEmpty()) value[0] = QChar(char16_t(QChar::toUpper(char32_t(value[0].unicode()))));
  return value;
}

QString ArenaBriefing(const QString& arenaText) {
  const QString value = TextValue(arenaText, QStringLiteral("briefing"));
  return value.isEmpty() ? kNoDescription : value;
}

int ArenaMapX(const QString& arenaText) { return IntValue(arenaText, QStringLiteral("mapposition_x"), true); }
int ArenaMapY(const QString& arenaText) { return IntValue(arenaText, QStringLiteral("mapposition_y"), true); }
int ArenaTimelimit(const QString& arenaText) { return IntValue(arenaText, QStringLiteral("timelimit"), false); }

QString ReadArena(plat::Stream* stream, const QString& name, int writeCopy) {
  if (!stream) return {};
  const qint64 size = std::min(stream->Size(), kMaxArenaBytes);
  const QByteArray bytes = stream->Read(size);
  if (writeCopy != 0 && IsPlainName(name)) plat::WriteWholeFile(CachePath(name), bytes);
  return QString::fromLatin1(bytes);
}

int AddStandardMap(const QString& name) {
  std::shared_ptr<TMaps> record = TMaps::New();
  record->mappath = EtmainPath;
  record->fileName = QStringLiteral("pak0.pk3");
  record->mapname = record->fileName;
  record->mapname.remove(QStringLiteral(".pk3"));
  record->pk3name = name;

  std::unique_ptr<plat::Stream> arena = plat::OpenFile(CachePath(name), plat::OpenMode::Read);
  int writeCopy = 0;
  if (arena) {
    LogLine(QStringLiteral("Arenafile loaded from cache: ") + name + QStringLiteral(".arena"));
  } else {
    arena = ExtractArena(name);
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
  record->arenatext = ReadArena(arena.get(), name, writeCopy);
  arena.reset();
  record->title = QStringLiteral("\tET: ") + ArenaLongname(record->arenatext);
  FillFromArena(*record);
  record->org = 1;
  LoadMapFilter(*record, record->pk3name);
  return found;
}

void ParseMaps() {
  Catalogue.EscPoll.Restart();
  // The catalogue rows of every map found, read once.
  {
    QStringList names;
    MapList.ForEach([&names](const std::shared_ptr<TMaps>& record) { names.append(MapNameOf(record->fileName)); });
    for (const StandardMap& m : kStandardMaps) names.append(QString::fromLatin1(m.name));
    ReadMapRows(names);
  }
  MapList.ForEach([](const std::shared_ptr<TMaps>& record) { ParseScanned(record); });

  const bool open = ArchiveReader && ArchiveReader->Open(EtmainPath + QStringLiteral("/pak0.pk3"));
  int missing = 6;
  for (const StandardMap& m : kStandardMaps) {
    const QString name = QString::fromLatin1(m.name);
    if (open && ZipHasFile(QStringLiteral("maps/") + name + QStringLiteral(".bsp")) != 0)
      missing -= AddStandardMap(name);
    else
      LogLine(QString::fromLatin1(m.missing));
  }
  if (missing == 0) LogLine(QStringLiteral("Standard maps added."));
  if (ArchiveReader) ArchiveReader->Close();
}
