// The selection path of the preview: LoadBSP with the mesh assembly, on the largest OpenArena
// map and on a synthetic map of 500,000 triangles. "FirstSelection" is the first LoadBSP of the
// process (nothing sized yet); "LoadBSP" counts the extraction from the open archive, warm;
// "FromMemory" starts from the extracted bytes (read + assembly). No GPU upload happens.
// arrays_MB is what the map's record arrays hold.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <string>

#include "base/state.h"
#include "geometry/bsp.h"
#include "platform/archive/zip_reader.h"
#include "platform/scene/scene.h"
#include "platform/system/memory.h"
#include "tests/geometry/bsp_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

const QString kPak = QStringLiteral("/usr/share/games/openarena/baseoa/pak6-patch088.pk3");

void FreePreview() {
  plat::FreeEntity(Scene.WorldPivot);
  Scene.WorldPivot = nullptr;
  Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = nullptr;
  Selection.CurrentBSP.reset();
}

// The map whose .bsp entry is largest, and its bytes.
QString LargestMap(plat::ZipReader& reader, QByteArray* bytes) {
  QStringList names;
  reader.ForEachEntry([&](const QString& n) {
    if (n.startsWith(QStringLiteral("maps/"), Qt::CaseInsensitive) &&
        n.endsWith(QStringLiteral(".bsp"), Qt::CaseInsensitive))
      names << n;
    return true;
  });
  QString best;
  for (const QString& n : names) {
    const auto b = reader.Extract(n);
    if (b && b->size() > bytes->size()) *bytes = *b, best = n.mid(5, n.size() - 9);
  }
  return best;
}

// 250,000 planar quads of two triangles over a 500 x 500 grid, sharing one index range.
QByteArray SyntheticMap() {
  bsp_testing::BspWriter w;
  const char* names[] = {"textures/base/floor", "textures/town/roof", "textures/terrain/sand", "textures/x/water"};
  for (const char* n : names) w.AddShader(n);
  w.indexes = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 250000; ++i) {
    const int row = i / 500;
    const float x = float(i % 500) * 16, y = float(row) * 16, z = float((i * 7) % 64);
    bsp_testing::Face f;
    f.shader = i % 4;
    f.type = 1;
    f.firstVert = std::int32_t(w.vertices.size());
    f.numVerts = 4;
    f.firstIndex = 0;
    f.numIndexes = 6;
    for (auto [dx, dy] : {std::pair{0, 0}, {16, 0}, {16, 16}, {0, 16}}) {
      bsp_testing::Vertex v = bsp_testing::At(x + dx, y + dy, z);
      v.nx = 0, v.ny = 0.6f, v.nz = 0.8f;
      w.vertices.push_back(v);
    }
    w.faces.push_back(f);
  }
  w.AddWorldModel();
  return w.Build();
}

void Report(benchmark::State& state, int tris, double assemblyMs, qint64 arrayBytes, const QString& name) {
  state.counters["triangles"] = tris;
  state.counters["assembly_ms"] = assemblyMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["Mtri/s"] =
      benchmark::Counter(double(tris) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["arrays_MB"] = double(arrayBytes) / double(1 << 20);
  state.SetLabel(name.toStdString());
}

void LoadFromArchive(benchmark::State& state, const QString& pk3, const QString& name) {
  plat::ZipReader reader;
  if (!reader.Open(pk3)) {
    state.SkipWithError("archive missing");
    return;
  }
  Controls.ArchiveReader = &reader;
  int tris = 0;
  double assemblyMs = 0;
  qint64 arrayBytes = 0;
  for (auto _ : state) {
    Selection.CurrentBSP = TBSP::New();
    Scene.WorldPivot = plat::CreatePivot();
    Selection.CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
    Selection.CurrentBSP->LoadBSP(name);
    state.PauseTiming();
    tris = Selection.CurrentBSP->BSP_Tris;
    assemblyMs += Selection.CurrentBSP->BSP_CalcTime;
    arrayBytes = Selection.CurrentBSP->ArrayBytes();
    FreePreview();
    state.ResumeTiming();
  }
  Controls.ArchiveReader = nullptr;
  Report(state, tris, assemblyMs, arrayBytes, name);
}

void LoadFromMemory(benchmark::State& state, const QByteArray& bytes, const QString& name) {
  int tris = 0;
  double assemblyMs = 0;
  qint64 arrayBytes = 0;
  for (auto _ : state) {
    Selection.CurrentBSP = TBSP::New();
    Scene.WorldPivot = plat::CreatePivot();
    Selection.CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
    Selection.CurrentBSP->ReadMapData(name, bytes);
    state.PauseTiming();
    tris = Selection.CurrentBSP->BSP_Tris;
    assemblyMs += Selection.CurrentBSP->BSP_CalcTime;
    arrayBytes = Selection.CurrentBSP->ArrayBytes();
    FreePreview();
    state.ResumeTiming();
  }
  Report(state, tris, assemblyMs, arrayBytes, name);
}

// A figure of /proc/self/status in KiB (VmRSS, VmHWM), 0 where there is none.
double StatusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
  return 0;
}

// Selections of maps whose entity lumps are made to cost. peak_MB: how far the resident size
// rose above where it stood before the selection.
void LoadHostile(benchmark::State& state, const QByteArray& entities, const QString& name) {
  bsp_testing::BspWriter w;
  w.entities = entities;
  testing_support::TempFolder folder;
  const QString pk3 = folder.File(name + QStringLiteral(".pk3"));
  testing_support::WriteZip(pk3, {{QStringLiteral("maps/") + name + QStringLiteral(".bsp"), w.Build()}});
  plat::ZipReader reader;
  if (!reader.Open(pk3)) {
    state.SkipWithError("archive missing");
    return;
  }
  Controls.ArchiveReader = &reader;
  double peak = 0;
  int entityCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const double before = StatusKiB("VmRSS");
    state.ResumeTiming();
    Selection.CurrentBSP = TBSP::New();
    Scene.WorldPivot = plat::CreatePivot();
    Selection.CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
    Selection.CurrentBSP->LoadBSP(name);
    state.PauseTiming();
    peak = std::max(peak, (StatusKiB("VmHWM") - before) / 1024);
    entityCount = Selection.CurrentBSP->BSP_EntityCount;
    FreePreview();
    state.ResumeTiming();
  }
  Controls.ArchiveReader = nullptr;
  state.counters["peak_MB"] = peak;
  state.counters["entities"] = entityCount;
  state.counters["lump_MB"] = double(entities.size()) / double(1 << 20);
  state.counters["archive_KB"] = double(QFileInfo(pk3).size()) / 1024;
}

// 8,192 blocks of 16 KB of '=': a 128 MB entity lump in an archive of some 150 KB.
void BM_HostileEntityLump_Equals(benchmark::State& s) {
  const QByteArray block = "{\n\"" + QByteArray(kMaxEntityBlockBytes - 2, '=') + "}";
  LoadHostile(s, block.repeated(8192), QStringLiteral("equals"));
}
// Twice 5,461 block starts inside one another before a closing brace: 32 KB of entity text
// whose first 8,192 starts each open a block of up to 16 KB.
void BM_HostileEntityLump_Overlapping(benchmark::State& s) {
  LoadHostile(s, (QByteArray("{\n\"").repeated(5461) + "}").repeated(2), QStringLiteral("overlapping"));
}

struct Maps {
  QString largest;
  QByteArray largestBytes;
  testing_support::TempFolder folder;
  QString syntheticPk3;
  QByteArray syntheticBytes;
  Maps() {
    plat::ZipReader reader;
    if (reader.Open(kPak)) largest = LargestMap(reader, &largestBytes);
    syntheticBytes = SyntheticMap();
    syntheticPk3 = folder.File(QStringLiteral("synthetic.pk3"));
    testing_support::WriteZip(syntheticPk3, {{QStringLiteral("maps/synthetic.bsp"), syntheticBytes}});
  }
};
Maps& TheMaps() {
  static Maps m;
  return m;
}

// The archive's largest map, found with a reader of its own so that the selection measured
// still starts from nothing.
QString LargestMapName() {
  plat::ZipReader reader;
  QByteArray bytes;
  return reader.Open(kPak) ? LargestMap(reader, &bytes) : QString();
}

void BM_OpenArenaLargest_FirstSelection(benchmark::State& s) {
  static const QString name = LargestMapName();
  LoadFromArchive(s, kPak, name);
}
void BM_OpenArenaLargest_LoadBSP(benchmark::State& s) { LoadFromArchive(s, kPak, TheMaps().largest); }
void BM_OpenArenaLargest_FromMemory(benchmark::State& s) {
  LoadFromMemory(s, TheMaps().largestBytes, TheMaps().largest);
}
void BM_Synthetic500k_LoadBSP(benchmark::State& s) {
  LoadFromArchive(s, TheMaps().syntheticPk3, QStringLiteral("synthetic"));
}
void BM_Synthetic500k_FromMemory(benchmark::State& s) {
  LoadFromMemory(s, TheMaps().syntheticBytes, QStringLiteral("synthetic"));
}

BENCHMARK(BM_OpenArenaLargest_FirstSelection)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenArenaLargest_LoadBSP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenArenaLargest_FromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthetic500k_LoadBSP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthetic500k_FromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileEntityLump_Equals)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HostileEntityLump_Overlapping)->Unit(benchmark::kMillisecond)->Iterations(3);

// Ten of the largest OpenArena maps, one selection each (warm), timed by the wall clock like the
// log line's "assembled in": bench/geometry/peer_map_load.py compares them with the engine's own
// load of the same maps.
const char* const kTenMaps[] = {"oa_thor",   "oa_minia",        "am_underworks2", "pul1duel-oa",  "czest3ctf",
                                "czest2ctf", "am_mckinleyish2", "oa_koth2",       "am_spacecont", "cbctf1"};

void RegisterTenMaps() {
  for (const char* map : kTenMaps)
    benchmark::RegisterBenchmark((std::string("BM_OpenArenaSelection/") + map).c_str(),
                                 [map](benchmark::State& s) { LoadFromArchive(s, kPak, QString::fromLatin1(map)); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator setting the program makes at the start of Main (app/startup.cpp).
  plat::KeepLargeBlocksResident();
  RegisterTenMaps();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
