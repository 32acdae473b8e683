// Any bytes as the catalogue file Brakmoor.db: opened as the program opens it (category
// names), then the rows of a few map names, read in one pass and one by one.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/state.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"

namespace {

// A folder of its own as the current directory, made once per process.
void EnterFolder() {
  static const bool entered = [] {
    QByteArray t = QDir::tempPath().toLocal8Bit() + "/catalogue_db_fuzz_XXXXXX";
    if (!mkdtemp(t.data()) || chdir(t.constData()) != 0) std::abort();
    return true;
  }();
  (void)entered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty file would be fetched from the download server instead.
  if (size == 0) return 0;
  EnterFolder();
  Catalogue = {};
  for (const char* side : {"Brakmoor.db-journal", "Brakmoor.db-wal", "Brakmoor.db-shm"}) QFile::remove(side);
  {
    QFile f(QStringLiteral("Brakmoor.db"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  CategoryNames.fill(QString());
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
