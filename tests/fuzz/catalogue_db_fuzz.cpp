// Any bytes as the catalogue file Brakmoor.db: opened as the program opens it (category
// names), then the rows of a few map names, read in one pass and one by one. SQLite reads it
// through a file system in memory, made the default here: no lock, journal or sync touches
// the disk. Only the program's own probe sees a real file, a byte long, so that it never
// turns to the download.
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/state.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"

namespace {

// --- the file system in memory: every file a byte vector, by its name ---

std::map<std::string, std::vector<std::uint8_t>> Files;
sqlite3_vfs* DiskVfs = nullptr;

struct MemFile {
  sqlite3_file base;
  std::vector<std::uint8_t>* bytes;
};

std::vector<std::uint8_t>& Bytes(sqlite3_file* f) { return *reinterpret_cast<MemFile*>(f)->bytes; }

int Close(sqlite3_file*) { return SQLITE_OK; }
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
  const auto& b = Bytes(f);
  const auto size = sqlite3_int64(b.size());
  const sqlite3_int64 got = at >= size ? 0 : std::min<sqlite3_int64>(n, size - at);
  if (got > 0) std::memcpy(out, b.data() + at, std::size_t(got));
  if (got == n) return SQLITE_OK;
  std::memset(static_cast<char*>(out) + got, 0, std::size_t(n - got));
  return SQLITE_IOERR_SHORT_READ;
}
int Write(sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
  auto& b = Bytes(f);
  if (std::size_t(at) + std::size_t(n) > b.size()) b.resize(std::size_t(at) + std::size_t(n));
  std::memcpy(b.data() + at, in, std::size_t(n));
  return SQLITE_OK;
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (std::size_t(size) < Bytes(f).size()) Bytes(f).resize(std::size_t(size));
  return SQLITE_OK;
}
int Sync(sqlite3_file*, int) { return SQLITE_OK; }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  *size = sqlite3_int64(Bytes(f).size());
  return SQLITE_OK;
}
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 512; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = Sync,
    .xFileSize = FileSize,
    .xLock = Lock,
    .xUnlock = Lock,
    .xCheckReservedLock = CheckReservedLock,
    .xFileControl = FileControl,
    .xSectorSize = SectorSize,
    .xDeviceCharacteristics = DeviceCharacteristics,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<MemFile*>(f);
  file->base.pMethods = nullptr;
  // A temporary file has no name.
  static int unnamed = 0;
  const std::string key = name ? name : "temporary " + std::to_string(unnamed++);
  auto it = Files.find(key);
  if (it == Files.end()) {
    if (!(flags & SQLITE_OPEN_CREATE)) return SQLITE_CANTOPEN;
    it = Files.emplace(key, std::vector<std::uint8_t>()).first;
  }
  file->bytes = &it->second;
  file->base.pMethods = &kMethods;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}
int Delete(sqlite3_vfs*, const char* name, int) {
  Files.erase(name);
  return SQLITE_OK;
}
int Access(sqlite3_vfs*, const char* name, int, int* result) {
  *result = Files.count(name) ? 1 : 0;
  return SQLITE_OK;
}
int FullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  sqlite3_snprintf(n, out, "%s", name);
  return SQLITE_OK;
}
int Randomness(sqlite3_vfs*, int n, char* out) { return DiskVfs->xRandomness(DiskVfs, n, out); }
int Sleep(sqlite3_vfs*, int us) { return DiskVfs->xSleep(DiskVfs, us); }
int CurrentTime(sqlite3_vfs*, double* now) { return DiskVfs->xCurrentTime(DiskVfs, now); }

sqlite3_vfs MemoryVfs = {
    .iVersion = 1,
    .szOsFile = int(sizeof(MemFile)),
    .mxPathname = 512,
    .zName = "brakmoor-fuzz-memory",
    .xOpen = Open,
    .xDelete = Delete,
    .xAccess = Access,
    .xFullPathname = FullPathname,
    .xRandomness = Randomness,
    .xSleep = Sleep,
    .xCurrentTime = CurrentTime,
};

// A folder of its own as the current directory with the probe's one-byte file, and the file
// system in memory as SQLite's default, made once per process.
void Prepare() {
  static const bool prepared = [] {
    QByteArray t = QDir::tempPath().toLocal8Bit() + "/catalogue_db_fuzz_XXXXXX";
    if (!mkdtemp(t.data()) || chdir(t.constData()) != 0) std::abort();
    QFile probe(QStringLiteral("Brakmoor.db"));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("x", 1) != 1) std::abort();
    sqlite3_initialize();
    DiskVfs = sqlite3_vfs_find(nullptr);
    if (!DiskVfs || sqlite3_vfs_register(&MemoryVfs, 1) != SQLITE_OK) std::abort();
    return true;
  }();
  (void)prepared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty file would be fetched from the download server instead.
  if (size == 0) return 0;
  Prepare();
  Catalogue = {};
  Files.clear();
  Files["Brakmoor.db"].assign(data, data + size);
  Selection.CategoryNames.fill(QString());
  LoadCatalogue();
  if (!Catalogue.CatalogueDb) __builtin_trap();  // an existing file always gives a connection
  auto record = TMaps::New();
  ReadMapRows({QStringLiteral("oasis"), QStringLiteral("mp_beach")});
  for (const char* name : {"oasis", "MP_Beach", "", "x'; DROP TABLE pk3;--"}) {
    LoadMapFilter(*record, QString::fromLatin1(name));
    if (record->bots <= 0) __builtin_trap();
    for (int i = 1; i <= 20; ++i)
      if ((*record->categories)[size_t(i)] != 0 && (*record->categories)[size_t(i)] != 1) __builtin_trap();
  }
  record->Remove();
  Catalogue = {};
  return 0;
}
