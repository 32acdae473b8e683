#pragma once
// The reader of a map's .bsp (the layout of geometry/bsp_format.h). One TBSP per loaded map:
// what its file gave (counts, records, entities), filled by a pure read from the file's bytes,
// and what the preview built from it (triangle counts, bounds, centring offsets). The magic
// and the version are read and kept, not checked: a file of another layout whose directory
// passes the check is read by this one.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <list>
#include <memory>
#include <vector>

#include "platform/scene/scene.h"

namespace plat {
class Stream;
}  // namespace plat

class TBSPentity;
// The entities of one map, in block order.
using TBSPentityList = std::list<std::shared_ptr<TBSPentity>>;

// The vertex reader and the face loop of the assembly each have a four-lane path and a scalar
// one that give the same results to the bit. This is where the program chooses; where the
// machine has no SSE2 only the scalar path exists and is taken either way.
enum class SimdPath { Scalar, Sse2 };
#if defined(__SSE2__)
constexpr SimdPath kSimdPath = SimdPath::Sse2;
#else
constexpr SimdPath kSimdPath = SimdPath::Scalar;
#endif

// An array of records: growing it leaves new elements unset, as the reader writes every one.
template <typename T>
using BspArray = std::vector<T, plat::UnsetOnGrow<T>>;

// What reading one map's .bsp came to.
struct BspOutcome {
  enum class Status { Built, NotFound, Damaged };
  Status status = Status::NotFound;
  QString problem;  // why nothing was built; empty when the preview was built
  bool Built() const { return status == Status::Built; }
};

// Lump directory check: the record counts of the lumps read, or the reason for a rejection.
struct BspLumpCounts {
  bool ok = false;
  QString problem;
  qint64 entityBytes = 0;
  qint64 shaders = 0, models = 0, vertices = 0, indexes = 0, surfaces = 0;
};
BspLumpCounts CheckBSPDirectory(QByteArrayView file);

// The three meshes of one map's preview, children of the pivot they were built under.
struct PreviewMeshes {
  plat::Mesh* solid = nullptr;
  plat::Mesh* coloured = nullptr;
  plat::Mesh* markers = nullptr;
};
// Makes `meshes` the ones the preview shows: PreviewSolid, PreviewColoured, PreviewMarkers.
void ShowPreviewMeshes(const PreviewMeshes& meshes);

constexpr int kBspSplitEntries = 99;
constexpr int kBspLumpEntries = 17;

class TBSP {
 public:
  static constexpr int BSP_MAX_LUMPS = 16;
  static constexpr int BSP_MAX_TEXTURES = 4080;
  static constexpr int BSP_MAX_VERTS = 1048560;
  static constexpr int BSP_MAX_FACES = 1048560;
  static constexpr int BSP_MAX_LMAPS = 16368;
  static constexpr int BSP_MAX_SURFS = 4080;
  static constexpr int BSP_MAX_MODELS = 16368;

  int BSP_EntityCount = 0;
  int BSP_TextureCount = 0;
  int BSP_ModelCount = 0;
  int BSP_VertexCount = 0;
  int BSP_FaceCount = 0;
  int BSP_CalcTime = 0;
  QString BSP_Header;
  int BSP_Version = 0;
  QStringList BSP_TextureExcludes;
  int BSP_Tris = 0;
  int BSP_Vert = 0;
  float BSP_MinX = 0, BSP_MinY = 0, BSP_MinZ = 0;
  float BSP_MaxX = 0, BSP_MaxY = 0, BSP_MaxZ = 0;
  int BSP_X1 = 0, BSP_X2 = 0, BSP_Y1 = 0, BSP_Y2 = 0, BSP_Z1 = 0, BSP_Z2 = 0;
  int BSP_MapSizeX = 0, BSP_MapSizeY = 0, BSP_MapSizeZ = 0;
  int BSP_OffX = 0, BSP_OffZ = 0;

  // --- the file's records: each array holds exactly the records its lump gave ---
  std::array<QString, kBspSplitEntries> BSP_SplitParts;  // scratch of SplitString
  std::array<int, kBspLumpEntries> BSP_LumpOffset{};     // directory entries 0 to 15
  std::array<int, kBspLumpEntries> BSP_LumpLength{};
  std::vector<QString> BSP_ShaderName;
  BspArray<int> BSP_ShaderFlags, BSP_ShaderContents;
  BspArray<float> BSP_VertexX, BSP_VertexY, BSP_VertexZ;  // file axes, z up
  BspArray<float> BSP_VertexTexS, BSP_VertexTexT;
  BspArray<float> BSP_VertexLmS, BSP_VertexLmT;
  BspArray<float> BSP_VertexNX, BSP_VertexNY, BSP_VertexNZ;
  BspArray<int> BSP_VertexR, BSP_VertexG, BSP_VertexB;
  BspArray<float> BSP_VertexA;
  BspArray<int> BSP_Index;
  BspArray<int> BSP_FaceShader, BSP_FaceType, BSP_FaceFirstVert, BSP_FaceNumVerts, BSP_FaceFirstIndex,
      BSP_FaceNumIndexes;
  BspArray<int> BSP_FaceLightmap;  // negative numbers stored as 0
  BspArray<int> BSP_FacePatchWidth, BSP_FacePatchHeight;
  // Box corners with y and z swapped (...Y holds the file's z, ...Z the file's y).
  BspArray<float> BSP_ModelMinX, BSP_ModelMinY, BSP_ModelMinZ, BSP_ModelMaxX, BSP_ModelMaxY, BSP_ModelMaxZ;
  BspArray<float> BSP_ModelSizeX, BSP_ModelSizeY, BSP_ModelSizeZ;
  BspArray<float> BSP_ModelCenterX, BSP_ModelCenterY, BSP_ModelCenterZ;
  BspArray<int> BSP_ModelFirstFace, BSP_ModelLastFace;
  // The entities of the entity text, until the marker pass of the assembly takes them.
  TBSPentityList BSP_EntityList;

  TBSP();
  ~TBSP();
  TBSP(const TBSP&) = delete;
  TBSP& operator=(const TBSP&) = delete;

  static std::shared_ptr<TBSP> New() { return std::make_shared<TBSP>(); }

  // Fills this map from the bytes of a .bsp: the directory check, then every lump the preview
  // needs. Touches no scene and writes no log. Whatever an earlier read left is replaced (the
  // arrays keep their storage), so a second read gives what a fresh TBSP's read gives; a file
  // that fails the check leaves the map as a new TBSP has it.
  BspLumpCounts Read(QByteArrayView file, SimdPath path = kSimdPath);
  // Builds the preview meshes from what Read left, under `parent` (assemble.cpp): writes
  // BSP_Tris, BSP_Vert, the box, bounds, sizes and offsets, and hands every entity of
  // BSP_EntityList to the marker pass, which empties the list. The meshes stay hidden while
  // they are built, so a loader frame never draws them half made.
  PreviewMeshes Q3BSP_AssembleModel(plat::Pivot* parent, SimdPath path = kSimdPath);

  // Reads "maps/<name>.bsp" from the archive open in ArchiveReader, builds its meshes under
  // WorldPivot, makes them the preview's and logs the time and counts. A missing or damaged
  // file builds nothing and logs why.
  BspOutcome ReadMap(const QString& name);
  // The same for the bytes of a .bsp already in memory; name is used in the log line.
  BspOutcome ReadMapData(const QString& name, QByteArrayView file);
  // ReadMap as map selection calls it.
  int LoadBSP(const QString& name) {
    ReadMap(name);
    return 0;
  }

  QString BSP_ZERO(const QString& text, int width);
  // Cuts every stored shader name at its first '*'.
  int LoadTextures();
  // n bytes as text: byte 0 gives '*', bytes 1 to 31 are dropped, the rest one character each.
  QString ReadChar(plat::Stream& stream, int n);

  // The entity text parser (entities.cpp). ParseEntity adds its entity to BSP_EntityList.
  int ParseEntity(const QByteArray& buffer, int start);
  QString PatchUTF(const QString& text);
  QString GetSingleValue(const QString& key, const QString& text);
  QString SearchBetween(const QString& text, const QString& startMarker, const QString& endMarker, int position);
  QString GetSingleText(const QString& key, const QString& text);
  float RoundValue(float value);
  int GetEntityValues(TBSPentity& entity, const QString& text);
  int SplitString(const QString& text, QChar separator);

  // Empties BSP_EntityList; an entity held elsewhere lives on in no list.
  void ReleaseEntities();

  int IndexRecordCount() const { return int(BSP_Index.size()); }
  // Bytes the record arrays hold in storage.
  qint64 ArrayBytes() const;

 private:
  // ParseEntity on a block already cut out: the `length` bytes from its first quotation mark.
  void ParseBlock(const char* from, qsizetype length);
  // Back to what a new TBSP holds: the file's part, and the part the assembly writes.
  void ClearFile();
  void ClearBuild();
  BspOutcome Build(const QString& name, QByteArrayView file, int startTime);
  void SizeArrays(const BspLumpCounts& counts);
  // One reader per lump, each over the records the directory check counted.
  void ReadHeader(const char* data);
  void ReadEntities(const char* lump, qint64 bytes);
  void ReadShaders(const char* lump, qint64 records);
  void ReadModels(const char* lump, qint64 records);
  void ReadVertices(const char* lump, qint64 records, SimdPath path);
  void ReadIndexes(const char* lump, qint64 records);
  void ReadSurfaces(const char* lump, qint64 records);
  void LogAssembled(const QString& name, int startTime) const;
};

// The words map selection gives every new TBSP: a face whose shader name contains one of them
// is not built.
const QStringList& PreviewTextureExcludes();

// Records read from a lump of length L, by the reader's own rule. Shaders, models and surfaces:
// (L - size) div size + 1, so an empty lump gives none, a lump shorter than one record gives
// one, and a partial record after whole ones is dropped. Vertices and indexes: (L - 1) div size
// + 1, so an empty lump gives one and a partial record counts as a whole one. The records past
// the lump's end are read from the bytes that follow it.
qint64 BSPShaderRecords(qint64 length);
qint64 BSPModelRecords(qint64 length);
qint64 BSPVertexRecords(qint64 length);
qint64 BSPIndexRecords(qint64 length);
qint64 BSPSurfaceRecords(qint64 length);

// Entity blocks beyond this many are not parsed, a block whose text runs longer than
// kMaxEntityBlockBytes is skipped, and the blocks parsed hold at most kMaxEntityTextBytes of
// text in all: real maps stay far below each, and the caps keep a hostile entity lump from
// costing more than a bounded amount of work.
constexpr int kMaxEntityBlocks = 8192;
constexpr int kMaxEntityBlockBytes = 16384;
constexpr qint64 kMaxEntityTextBytes = qint64(4) << 20;

// The most records each array takes: a file with more is refused.
constexpr int kBspShaderEntries = TBSP::BSP_MAX_TEXTURES + 1;
constexpr int kBspVertexEntries = TBSP::BSP_MAX_VERTS + 1;
constexpr int kBspFaceEntries = TBSP::BSP_MAX_FACES + 1;
constexpr int kBspModelEntries = TBSP::BSP_MAX_MODELS + 1;
