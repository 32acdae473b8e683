// The start on a catalogue of 2,000,000 rows without an index on the map name: the catalogue
// opened and a map folder of 30 maps (each with its row) scanned, parsed and listed, as the
// program starts, on a writable copy of the file and on a read-only one, in turns. Counters:
// milliseconds per start for each copy (the first start of each apart), the read-only one's
// time over the writable one's (`ratio`), and for each copy whether a start changed its
// bytes (`*_changed`) and by how many KiB it grew.
// Uses only what every version of the program has, so that it builds against older ones too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdlib>

#include "base/state.h"
#include "base/window.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "catalogue/scan.h"
#include "platform/archive/zip_reader.h"
#include "platform/db/database.h"
#include "platform/gui/controls.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

constexpr int kRows = 2000000;
constexpr int kMaps = 30;

QString MapName(int i) { return QString::asprintf("map%07d", 1 + i * (kRows / kMaps)); }

QByteArray Arena(int i) {
  return "{\r\n\tmap \"" + MapName(i).toLatin1() + "\"\r\n\tlongname \"Generated Map " + QByteArray::number(i) +
         "\"\r\n\tbriefing \"Hold the depot.\"\r\n\tmapposition_x 100\r\n\tmapposition_y 200\r\n\ttimelimit "
         "20\r\n}\r\n";
}

QByteArray Digest(const QString& path) {
  QFile f(path);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  if (f.open(QIODevice::ReadOnly)) hash.addData(&f);
  return hash.result();
}

// Read-only also for root, whom file modes do not stop: the immutable flag, taken off again
// when the copy goes.
bool SetImmutable(const QString& path, bool on) {
  if (geteuid() != 0) return true;
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// A game folder: the maps and one copy of the catalogue.
class Copy {
 public:
  Copy(const QString& catalogue, bool readOnly) : readOnly_(readOnly) {
    const QString db = folder_.File("Brakmoor.db");
    QFile::copy(catalogue, db);
    QDir().mkpath(folder_.File("maps"));
    for (int i = 0; i < kMaps; ++i)
      testing_support::WriteZip(folder_.File("maps/" + MapName(i) + ".pk3"),
                                {{"scripts/" + MapName(i) + ".arena", Arena(i)}});
    if (readOnly_) {
      chmod(QFile::encodeName(db).constData(), 0444);
      ok_ = SetImmutable(db, true);
    }
    size_ = QFileInfo(db).size();
    digest_ = Digest(db);
  }
  ~Copy() {
    if (readOnly_) SetImmutable(folder_.File("Brakmoor.db"), false);
  }
  bool Ok() const { return ok_; }
  QString Path() const { return folder_.Path(); }
  bool Changed() const { return Digest(folder_.File("Brakmoor.db")) != digest_; }
  double GrewKiB() const { return double(QFileInfo(folder_.File("Brakmoor.db")).size() - size_) / 1024.0; }

 private:
  testing_support::TempFolder folder_;
  bool readOnly_;
  bool ok_ = true;
  qint64 size_ = 0;
  QByteArray digest_;
};

plat::ZipReader Reader;

// One start in the folder; milliseconds.
double Start(const Copy& copy) {
  QDir::setCurrent(copy.Path());
  ResetCatalogueState();
  Selection.CategoryNames.fill(QString());
  Selection.CategoryFilter.fill(0);
  if (Controls.LogArea) Controls.LogArea->SetText(QString());
  Controls.ArchiveReader = &Reader;
  Settings.MapFolder = "maps";
  Settings.EtmainPath = copy.Path() + "/etmain";
  Settings.DownloadHost = "127.0.0.1";
  // A title that is listed keeps the refresh from selecting (and loading) a map.
  Selection.SelectedMap.title = "Generated Map 0";
  CatalogueFetchOptions options;
  options.port = 1;  // nothing listens: the read-only copy's download ends at once
  const auto start = std::chrono::steady_clock::now();
  LoadCatalogue(options);
  ScanMaps();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_StartOnLargeCatalogue(benchmark::State& state) {
  testing_support::TempFolder source(true);
  {
    auto db = plat::Database::Open("Brakmoor.db");
    db->Prepare("CREATE TABLE categories (id INTEGER, name TEXT)")->NextRow();
    db->Prepare("CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots TEXT)")->NextRow();
    auto fill = db->Prepare(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO pk3 SELECT NULL, printf('map%07d', i), (1 + i % 20) || ',' || (1 + i % 7), '32' FROM n");
    fill->BindInt(1, kRows);
    fill->NextRow();
  }
  const Copy writable(source.File("Brakmoor.db"), false);
  const Copy readOnly(source.File("Brakmoor.db"), true);
  if (!readOnly.Ok()) {
    state.SkipWithError("the read-only copy could not be made read-only");
    return;
  }
  const double firstWritable = Start(writable);
  const double firstReadOnly = Start(readOnly);
  double writableMs = 0, readOnlyMs = 0;
  for (auto _ : state) {
    const double w = Start(writable);
    const double r = Start(readOnly);
    writableMs += w;
    readOnlyMs += r;
    state.SetIterationTime((w + r) / 1000.0);
  }
  if (MapList.Count() != kMaps) state.SkipWithError("not every map was listed");
  const double n = double(state.iterations());
  state.counters["writable_ms"] = writableMs / n;
  state.counters["read_only_ms"] = readOnlyMs / n;
  state.counters["ratio"] = writableMs > 0 ? readOnlyMs / writableMs : 0;
  state.counters["first_writable_ms"] = firstWritable;
  state.counters["first_read_only_ms"] = firstReadOnly;
  state.counters["writable_changed"] = writable.Changed() ? 1 : 0;
  state.counters["writable_grew_kib"] = writable.GrewKiB();
  state.counters["read_only_changed"] = readOnly.Changed() ? 1 : 0;
  ResetCatalogueState();
  QDir::setCurrent(source.Path());
}

BENCHMARK(BM_StartOnLargeCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
  ResetCatalogueState();
  // The window is left to the process's end: the toolkit's widgets are not torn down in
  // exit handlers.
  return 0;
}
