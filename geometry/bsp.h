#pragma once
// The reader of a map's Quake-3-layout .bsp (versions 46 and 47, little-endian) and the
// module-level arrays it fills. One TBSP per selected map; the arrays live for the whole run
// and are overwritten from index 0 by every map.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <list>
#include <memory>
#include <vector>

namespace plat {
class Stream;
}

class TBSPentity;

// What reading one map's .bsp came to.
struct BspOutcome {
  enum class Status { Built, NotFound, Damaged };
  Status status = Status::NotFound;
  QString problem;  // why nothing was built; empty when the preview was built
  bool Built() const { return status == Status::Built; }
};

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

  TBSP() = default;
  virtual ~TBSP() = default;
  TBSP(const TBSP&) = delete;
  TBSP& operator=(const TBSP&) = delete;

  static std::shared_ptr<TBSP> New() { return std::make_shared<TBSP>(); }

  // Reads "maps/<name>.bsp" from the archive open in ArchiveReader, builds the preview meshes
  // under WorldPivot and logs the time and counts. A missing or damaged file builds nothing.
  BspOutcome ReadMap(const QString& name);
  // The same for the bytes of a .bsp already in memory; name is used in the log line.
  BspOutcome ReadMapData(const QString& name, QByteArrayView file);
  // ReadMap as map selection calls it.
  int LoadBSP(const QString& name) {
    ReadMap(name);
    return 0;
  }
  // Builds PreviewSolid, PreviewColoured and PreviewMarkers from the arrays (assemble.cpp).
  int Q3BSP_AssembleModel();

  QString BSP_ZERO(const QString& text, int width);
  // Cuts every stored shader name at its first '*'.
  int LoadTextures();
  // n bytes as text: byte 0 gives '*', bytes 1 to 31 are dropped, the rest one character each.
  QString ReadChar(plat::Stream& stream, int n);

  // The entity text parser (entities.cpp).
  int ParseEntity(const QByteArray& buffer, int start);
  QString PatchUTF(const QString& text);
  QString GetSingleValue(const QString& key, const QString& text);
  QString SearchBetween(const QString& text, const QString& startMarker, const QString& endMarker, int position);
  QString GetSingleText(const QString& key, const QString& text);
  float RoundValue(float value);
  int GetEntityValues(TBSPentity& entity, const QString& text);
  int SplitString(const QString& text, QChar separator);

  // Index records read from this file (the arrays' later entries belong to older maps).
  int IndexRecordCount() const { return indexCount_; }

 private:
  // ParseEntity on a block already cut out: the `length` bytes from its first quotation mark.
  void ParseBlock(const char* from, qsizetype length);
  void ResetCounts();
  BspOutcome ReadFile(const QString& name, QByteArrayView file, int startTime);
  // One reader per lump, each over the records the directory check counted.
  void ReadHeader(const char* data);
  void ReadEntities(const char* lump, qint64 bytes);
  void ReadShaders(const char* lump, qint64 records);
  void ReadModels(const char* lump, qint64 records);
  void ReadVertices(const char* lump, qint64 records);
  void ReadIndexes(const char* lump, qint64 records);
  void ReadSurfaces(const char* lump, qint64 records);
  void LogAssembled(const QString& name, int startTime) const;
  int indexCount_ = 0;
};

// The words map selection gives every new TBSP: a face whose shader name contains one of them
// is not built.
const QStringList& PreviewTextureExcludes();

// Lump directory check: the record counts of the lumps read, or the reason for a rejection.
struct BspLumpCounts {
  bool ok = false;
  QString problem;
  qint64 entityBytes = 0;
  qint64 shaders = 0, models = 0, vertices = 0, indexes = 0, surfaces = 0;
};
BspLumpCounts CheckBSPDirectory(QByteArrayView file);

// Records read from a lump of length L (Quake 3 rules: a partial trailing record counts as a
// whole one for vertices and indexes, is dropped for the others).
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

// --- module-level geometry arrays. Each is grown to the records of the file being read (never
// beyond its entry count below) and keeps its storage for the next map; entries past a map's
// counts keep older values. ---
constexpr int kBspShaderEntries = TBSP::BSP_MAX_TEXTURES + 1;
constexpr int kBspVertexEntries = TBSP::BSP_MAX_VERTS + 1;
constexpr int kBspFaceEntries = TBSP::BSP_MAX_FACES + 1;
constexpr int kBspModelEntries = TBSP::BSP_MAX_MODELS + 1;
constexpr int kBspSplitEntries = 99;
constexpr int kBspLumpEntries = TBSP::BSP_MAX_LUMPS + 1;

// Creates the small fixed arrays and empties the lists; the record arrays start empty. Later
// calls do nothing.
void AllocateBSPArrays();
bool BSPArraysAllocated();
// Grows the record arrays to hold the counted records of one file.
void SizeBSPArrays(const BspLumpCounts& counts);
// Bytes the record arrays hold in storage now.
qint64 BSPArrayBytes();

extern std::vector<QString> BSP_SplitParts;
extern std::vector<int> BSP_LumpOffset, BSP_LumpLength;
extern std::vector<QString> BSP_ShaderName;
extern std::vector<int> BSP_ShaderFlags, BSP_ShaderContents;
extern std::vector<float> BSP_VertexX, BSP_VertexY, BSP_VertexZ;
extern std::vector<float> BSP_VertexTexS, BSP_VertexTexT;
extern std::vector<float> BSP_VertexLmS, BSP_VertexLmT;
extern std::vector<float> BSP_VertexNX, BSP_VertexNY, BSP_VertexNZ;
extern std::vector<int> BSP_VertexR, BSP_VertexG, BSP_VertexB;
extern std::vector<float> BSP_VertexA;
extern std::vector<int> BSP_Index;
extern std::vector<int> BSP_FaceShader, BSP_FaceType, BSP_FaceFirstVert, BSP_FaceNumVerts, BSP_FaceFirstIndex,
    BSP_FaceNumIndexes;
extern std::vector<int> BSP_FaceLightmap;
extern std::vector<int> BSP_FacePatchWidth, BSP_FacePatchHeight;
extern std::vector<float> BSP_ModelMinX, BSP_ModelMinY, BSP_ModelMinZ, BSP_ModelMaxX, BSP_ModelMaxY, BSP_ModelMaxZ;
extern std::vector<float> BSP_ModelSizeX, BSP_ModelSizeY, BSP_ModelSizeZ;
extern std::vector<float> BSP_ModelCenterX, BSP_ModelCenterY, BSP_ModelCenterZ;
extern std::vector<int> BSP_ModelFirstFace, BSP_ModelLastFace;

// The entities of the map being read (TBSPentity objects, in block order); empty between
// selections. BSP_TextureList is declared for TBSPTexture, which nothing creates.
extern std::list<std::shared_ptr<TBSP>> BSP_EntityList;
extern std::list<std::shared_ptr<TBSP>> BSP_TextureList;
