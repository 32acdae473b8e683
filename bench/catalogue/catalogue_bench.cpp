// The start-up scan over 1,000 map archives (empty and full cache folder) and a list
// refresh over 1,000 maps with a catalogue row each. Counters report milliseconds per map.
// With a display everything goes to the program's real window, as at start-up: the list box,
// and the log area and status bar that repaint at every log line. Without one it runs
// headless, which leaves most of the scan's cost out.
// The rows of 50 maps read in a catalogue of 2,000,000 rows against one of 1,000 rows, both
// opened and read as a start reads them: the counter `ratio` is the large one's time over the
// small one's.
// The start-up scan of four archives of some 250 KB whose arenas hold 255 MB of blanks each,
// against four with the same arenas cut to the megabyte the scan keeps of them: times, their
// ratio, and how far the scan raised the process's peak resident memory.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/state.h"
#include "base/window.h"
#include "catalogue/arena.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "catalogue/refresh.h"
#include "catalogue/scan.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/controls.h"
#include "tests/support/proc_status.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

constexpr int kMaps = 1000;

QString MapName(int i) { return QString("map%1").arg(i, 4, 10, QChar('0')); }

QByteArray Arena(int i) {
  return "{\r\n\tmap \"" + MapName(i).toLatin1() + "\"\r\n\tlongname \"^3Generated ^7Map " + QByteArray::number(i) +
         "\"\r\n\tbriefing \"Take the [gold] from the *depot*.\\nEscort the truck.\"\r\n\tmapposition_x " +
         QByteArray::number(i % 800) + "\r\n\tmapposition_y " + QByteArray::number(i % 600) +
         "\r\n\ttimelimit 20\r\n}\r\n";
}

// A game folder with 1,000 archives in ten sub-folders and a catalogue row per map.
class GameFolder {
 public:
  GameFolder() : folder_(true) {
    QDir().mkpath("maps");
    for (int i = 0; i < kMaps; ++i) {
      const QString sub = QString("maps/pack%1").arg(i % 10);
      QDir().mkpath(sub);
      testing_support::WriteZip(folder_.File(sub + "/" + MapName(i) + ".pk3"),
                                {{"scripts/" + MapName(i) + ".arena", Arena(i)},
                                 {"maps/" + MapName(i) + ".bsp", QByteArray(2048, 'b')},
                                 {"levelshots/" + MapName(i) + ".jpg", QByteArray(4096, 'j')}});
    }
    auto db = plat::Database::Open("Brakmoor.db");
    db->Prepare("CREATE TABLE categories (id INTEGER, name TEXT)")->NextRow();
    db->Prepare("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)")->NextRow();
    db->Prepare("BEGIN")->NextRow();
    for (int i = 0; i < kMaps; ++i) {
      auto q = db->Prepare("INSERT INTO pk3 VALUES (NULL, ?, ?, ?)");
      q->BindText(1, MapName(i));
      q->BindText(2, QString("%1,%2").arg(1 + i % 20).arg(1 + (i * 7) % 20));
      q->BindText(3, QString::number(8 * (1 + i % 8)));
      q->NextRow();
    }
    db->Commit();
  }
  const testing_support::TempFolder& Folder() const { return folder_; }

 private:
  testing_support::TempFolder folder_;
};

GameFolder& Game() {
  static GameFolder game;
  return game;
}

plat::ZipReader Reader;

void FreshState() {
  // A start-up logs into an empty log area.
  if (Controls.LogArea) Controls.LogArea->SetText(QString());
  MapList.Clear();
  // Every start reads the catalogue's rows afresh.
  const std::shared_ptr<plat::Database> db = Catalogue.CatalogueDb;
  Catalogue = {};
  Catalogue.CatalogueDb = db;
  Selection.CategoryFilter.fill(0);
  Controls.ArchiveReader = &Reader;
  Settings.MapFolder = "maps";
  Settings.EtmainPath = Game().Folder().Path() + "/etmain";
  // A title that is listed keeps the refresh from selecting (and loading) a map.
  Selection.SelectedMap.title = "Generated Map 0";
}

void OpenCatalogue() {
  if (!Catalogue.CatalogueDb) {
    LoadCatalogue();
  }
}

// Times one run by hand, so that the preparation between runs stays outside the figure.
template <class F>
void Timed(benchmark::State& state, double& totalMs, F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.SetIterationTime(took.count());
  totalMs += took.count() * 1000.0;
}

void PerMap(benchmark::State& state, double totalMs) {
  state.counters["ms_per_map"] = totalMs / (double(state.iterations()) * kMaps);
}

void EmptyCache() {
  QDir temp("temp");
  for (const QString& f : temp.entryList(QDir::Files)) temp.remove(f);
}

void BM_ScanMapsEmptyCache(benchmark::State& state) {
  Game();
  OpenCatalogue();
  double totalMs = 0;
  for (auto _ : state) {
    FreshState();
    EmptyCache();
    Timed(state, totalMs, [] { ScanMaps(); });
  }
  if (Catalogue.ParsedCount != kMaps) state.SkipWithError("not every map was parsed");
  PerMap(state, totalMs);
  state.counters["window"] = Controls.MainWindow ? 1 : 0;
}

void BM_ScanMapsFullCache(benchmark::State& state) {
  Game();
  OpenCatalogue();
  FreshState();
  ScanMaps();  // fills temp/
  double totalMs = 0;
  for (auto _ : state) {
    FreshState();
    Timed(state, totalMs, [] { ScanMaps(); });
  }
  if (Catalogue.ParsedCount != kMaps) state.SkipWithError("not every map was parsed");
  PerMap(state, totalMs);
  state.counters["window"] = Controls.MainWindow ? 1 : 0;
}

void BM_RefreshMapList(benchmark::State& state) {
  Game();
  OpenCatalogue();
  FreshState();
  ScanMaps();
  double totalMs = 0;
  for (auto _ : state) Timed(state, totalMs, [] { RefreshMapList(); });
  if (Catalogue.ListedCount != kMaps) state.SkipWithError("not every map was listed");
  PerMap(state, totalMs);
  state.counters["window"] = Controls.MainWindow ? 1 : 0;
}

// A catalogue of `rows` rows named map0000001 and up, made in the current folder in one statement.
void MakeCatalogue(int rows) {
  auto db = plat::Database::Open("Brakmoor.db");
  db->Prepare("CREATE TABLE categories (id INTEGER, name TEXT)")->NextRow();
  db->Prepare("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)")->NextRow();
  auto fill = db->Prepare(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
      "INSERT INTO pk3 SELECT NULL, printf('map%07d', i), (1 + i % 20) || ',' || (1 + i % 7), '32' FROM n");
  fill->BindInt(1, rows);
  fill->NextRow();
}

void BM_RowLookupLargeVsSmall(benchmark::State& state) {
  constexpr int kSmallRows = 1000;
  constexpr int kLargeRows = 2000000;
  constexpr int kLookups = 50;
  const std::shared_ptr<plat::Database> kept = Catalogue.CatalogueDb;
  auto open = [](int rows) {
    MakeCatalogue(rows);
    Catalogue.CatalogueDb.reset();
    LoadCatalogue();
    return Catalogue.CatalogueDb;
  };
  testing_support::TempFolder smallFolder(true);
  const std::shared_ptr<plat::Database> small = open(kSmallRows);
  testing_support::TempFolder largeFolder(true);
  const std::shared_ptr<plat::Database> large = open(kLargeRows);
  auto record = TMaps::New();
  // The rows of kLookups map names read as a start reads them, then each name's look-up.
  auto lookups = [&](const std::shared_ptr<plat::Database>& db, int rows) {
    Catalogue.CatalogueDb = db;
    Catalogue.MapRows.clear();
    QStringList names;
    for (int i = 0; i < kLookups; ++i) names << QString("MAP%1").arg(1 + (i * 7919) % rows, 7, 10, QChar('0'));
    const auto start = std::chrono::steady_clock::now();
    ReadMapRows(names);
    for (const QString& name : names) LoadMapFilter(*record, name);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double smallS = 0, largeS = 0;
  for (auto _ : state) {
    const double s = lookups(small, kSmallRows);
    const double l = lookups(large, kLargeRows);
    smallS += s;
    largeS += l;
    state.SetIterationTime(s + l);
  }
  if (record->bots != 32 || (*record->categories)[1 + ((kLookups - 1) * 7919 % kLargeRows + 1) % 20] != 1)
    state.SkipWithError("the last look-up found no row");
  const double n = double(state.iterations());
  state.counters["small_ms_per_lookup"] = smallS * 1000.0 / (n * kLookups);
  state.counters["large_ms_per_lookup"] = largeS * 1000.0 / (n * kLookups);
  state.counters["ratio"] = smallS > 0 ? largeS / smallS : 0;
  record->Remove();
  Catalogue.MapRows.clear();
  Catalogue.CatalogueDb = kept;
}

void BM_ScanArenasOfBlanks(benchmark::State& state) {
  constexpr int kArchives = 4;
  const QByteArray head = "{\r\n\tlongname \"Blanks\"\r\n";
  Game();  // made first: it enters a folder of its own
  testing_support::TempFolder folder(true);
  QDir().mkpath("blanks");
  QDir().mkpath("peers");
  QDir().mkpath("temp");
  testing_support::WriteZipWithLongEntry("blanks/blank0.pk3", "scripts/blank0.arena", head, ' ', qint64(255) << 20,
                                         {{"maps/blank0.bsp", "IBSP"}});
  testing_support::WriteZipWithLongEntry("peers/blank0.pk3", "scripts/blank0.arena", head, ' ',
                                         kMaxArenaBytes - head.size(), {{"maps/blank0.bsp", "IBSP"}});
  for (const char* kind : {"blanks", "peers"}) {
    QFile first(QString("%1/blank0.pk3").arg(kind));
    first.open(QIODevice::ReadOnly);
    const QByteArray bytes = first.readAll();
    for (int i = 1; i < kArchives; ++i) {
      QFile copy(QString("%1/blank%2.pk3").arg(kind).arg(i));
      copy.open(QIODevice::WriteOnly);
      copy.write(QByteArray(bytes).replace("blank0", QString("blank%1").arg(i).toLatin1()));
    }
  }
  auto scan = [&](const char* kind) {
    FreshState();
    EmptyCache();
    Settings.MapFolder = kind;
    Settings.EtmainPath = folder.Path() + "/etmain";
    Selection.SelectedMap.title = "Blanks";
    const auto start = std::chrono::steady_clock::now();
    ScanMaps();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double blanksS = 0, peersS = 0;
  qint64 peakKiB = 0;
  for (auto _ : state) {
    ResetPeakResident();
    const qint64 before = PeakResidentKiB();
    const double b = scan("blanks");
    peakKiB = std::max(peakKiB, PeakResidentKiB() - before);
    if (Catalogue.ParsedCount != kArchives) {
      static std::string why;
      why = QString("%1 of %2 maps parsed, %3 skipped")
                .arg(Catalogue.ParsedCount)
                .arg(Catalogue.Pk3Count)
                .arg(Catalogue.SkippedCount)
                .toStdString();
      state.SkipWithError(why.c_str());
    }
    const double p = scan("peers");
    blanksS += b;
    peersS += p;
    state.SetIterationTime(b);
  }
  const double n = double(state.iterations());
  state.counters["blanks_ms"] = blanksS * 1000.0 / n;
  state.counters["peers_ms"] = peersS * 1000.0 / n;
  state.counters["ratio"] = peersS > 0 ? blanksS / peersS : 0;
  state.counters["peak_growth_mb"] = double(peakKiB) / 1024.0;
  MapList.Clear();
}

BENCHMARK(BM_ScanMapsEmptyCache)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ScanMapsFullCache)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RefreshMapList)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RowLookupLargeVsSmall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ScanArenasOfBlanks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY")) {
    // The window of a 1920 x 1080 desktop.
    Settings.ViewWidth = 1199;
    Settings.ViewHeight = 927;
    BuildMainWindow();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  MapList.Clear();
  Catalogue = {};
  // The window is left to the process's end: the toolkit's widgets are not torn down in
  // exit handlers.
  return 0;
}
