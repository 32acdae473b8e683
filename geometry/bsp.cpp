#include "geometry/bsp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "platform/archive/zip_reader.h"
#include "platform/system/bytes.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

std::vector<QString> BSP_SplitParts;
std::vector<int> BSP_LumpOffset, BSP_LumpLength;
std::vector<QString> BSP_ShaderName;
std::vector<int> BSP_ShaderFlags, BSP_ShaderContents;
std::vector<float> BSP_VertexX, BSP_VertexY, BSP_VertexZ;
std::vector<float> BSP_VertexTexS, BSP_VertexTexT;
std::vector<float> BSP_VertexLmS, BSP_VertexLmT;
std::vector<float> BSP_VertexNX, BSP_VertexNY, BSP_VertexNZ;
std::vector<int> BSP_VertexR, BSP_VertexG, BSP_VertexB;
std::vector<float> BSP_VertexA;
std::vector<int> BSP_Index;
std::vector<int> BSP_FaceShader, BSP_FaceType, BSP_FaceFirstVert, BSP_FaceNumVerts, BSP_FaceFirstIndex,
    BSP_FaceNumIndexes;
std::vector<int> BSP_FaceLightmap;
std::vector<int> BSP_FacePatchWidth, BSP_FacePatchHeight;
std::vector<float> BSP_ModelMinX, BSP_ModelMinY, BSP_ModelMinZ, BSP_ModelMaxX, BSP_ModelMaxY, BSP_ModelMaxZ;
std::vector<float> BSP_ModelSizeX, BSP_ModelSizeY, BSP_ModelSizeZ;
std::vector<float> BSP_ModelCenterX, BSP_ModelCenterY, BSP_ModelCenterZ;
std::vector<int> BSP_ModelFirstFace, BSP_ModelLastFace;

std::list<std::shared_ptr<TBSP>> BSP_EntityList;
std::list<std::shared_ptr<TBSP>> BSP_TextureList;

namespace {

bool arraysAllocated = false;

constexpr qint64 kHeaderBytes = 8 + 16 * 8;
constexpr int kShaderRecord = 72;
constexpr int kModelRecord = 40;
constexpr int kVertexRecord = 44;
constexpr int kIndexRecord = 4;
constexpr int kSurfaceRecord = 104;

// The lumps read, with how their records are counted and how many the arrays take: the one
// table the directory check and the readers share.
struct LumpSpec {
  int number;
  const char* what;
  qint64 recordSize;                 // 1 for the entity text
  qint64 (*records)(qint64 length);  // null: every byte
  qint64 limit;
  qint64 BspLumpCounts::*count;
};
constexpr LumpSpec kLumps[] = {
    {0, "entity", 1, nullptr, std::numeric_limits<qint64>::max(), &BspLumpCounts::entityBytes},
    {1, "shader", kShaderRecord, BSPShaderRecords, kBspShaderEntries, &BspLumpCounts::shaders},
    {7, "model", kModelRecord, BSPModelRecords, kBspModelEntries, &BspLumpCounts::models},
    {10, "vertex", kVertexRecord, BSPVertexRecords, kBspVertexEntries, &BspLumpCounts::vertices},
    {11, "index", kIndexRecord, BSPIndexRecords, kBspVertexEntries, &BspLumpCounts::indexes},
    {13, "surface", kSurfaceRecord, BSPSurfaceRecords, kBspFaceEntries, &BspLumpCounts::surfaces},
};

QString CharsFromBytes(const char* p, qint64 n) {
  QString out;
  out.reserve(qsizetype(n));
  for (qint64 i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == 0)
      out += QLatin1Char('*');
    else if (c >= 32)
      out += QChar(char16_t(c));
  }
  return out;
}

int ClampToInt(qint64 v) {
  return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Grows, never shrinks: older entries stay, and the storage serves the next map.
template <typename T>
void GrowTo(std::vector<T>& a, qint64 n) {
  if (qint64(a.size()) < n) a.resize(std::size_t(n));
}

template <typename T>
qint64 StorageBytes(const std::vector<T>& a) {
  return qint64(a.capacity()) * qint64(sizeof(T));
}

// The extracted .bsp entry, kept between selections so that its storage is reused.
QByteArray& EntryBuffer() {
  static QByteArray buffer;
  return buffer;
}

}  // namespace

void AllocateBSPArrays() {
  if (arraysAllocated) return;
  arraysAllocated = true;
  BSP_SplitParts.assign(kBspSplitEntries, QString());
  BSP_LumpOffset.assign(kBspLumpEntries, 0);
  BSP_LumpLength.assign(kBspLumpEntries, 0);
  BSP_EntityList.clear();
  BSP_TextureList.clear();
}

bool BSPArraysAllocated() { return arraysAllocated; }

void SizeBSPArrays(const BspLumpCounts& c) {
  AllocateBSPArrays();
  GrowTo(BSP_ShaderName, c.shaders);
  for (auto* a : {&BSP_ShaderFlags, &BSP_ShaderContents}) GrowTo(*a, c.shaders);
  for (auto* a : {&BSP_VertexX, &BSP_VertexY, &BSP_VertexZ, &BSP_VertexTexS, &BSP_VertexTexT, &BSP_VertexLmS,
                  &BSP_VertexLmT, &BSP_VertexNX, &BSP_VertexNY, &BSP_VertexNZ, &BSP_VertexA})
    GrowTo(*a, c.vertices);
  for (auto* a : {&BSP_VertexR, &BSP_VertexG, &BSP_VertexB}) GrowTo(*a, c.vertices);
  GrowTo(BSP_Index, c.indexes);
  for (auto* a : {&BSP_FaceShader, &BSP_FaceType, &BSP_FaceFirstVert, &BSP_FaceNumVerts, &BSP_FaceFirstIndex,
                  &BSP_FaceNumIndexes, &BSP_FaceLightmap, &BSP_FacePatchWidth, &BSP_FacePatchHeight})
    GrowTo(*a, c.surfaces);
  for (auto* a :
       {&BSP_ModelMinX, &BSP_ModelMinY, &BSP_ModelMinZ, &BSP_ModelMaxX, &BSP_ModelMaxY, &BSP_ModelMaxZ, &BSP_ModelSizeX,
        &BSP_ModelSizeY, &BSP_ModelSizeZ, &BSP_ModelCenterX, &BSP_ModelCenterY, &BSP_ModelCenterZ})
    GrowTo(*a, c.models);
  for (auto* a : {&BSP_ModelFirstFace, &BSP_ModelLastFace}) GrowTo(*a, c.models);
}

qint64 BSPArrayBytes() {
  qint64 n = StorageBytes(BSP_ShaderName) + StorageBytes(BSP_Index);
  for (const auto* a :
       {&BSP_ShaderFlags, &BSP_ShaderContents, &BSP_VertexR, &BSP_VertexG, &BSP_VertexB, &BSP_FaceShader, &BSP_FaceType,
        &BSP_FaceFirstVert, &BSP_FaceNumVerts, &BSP_FaceFirstIndex, &BSP_FaceNumIndexes, &BSP_FaceLightmap,
        &BSP_FacePatchWidth, &BSP_FacePatchHeight, &BSP_ModelFirstFace, &BSP_ModelLastFace})
    n += StorageBytes(*a);
  for (const auto* a :
       {&BSP_VertexX,    &BSP_VertexY,    &BSP_VertexZ,      &BSP_VertexTexS,   &BSP_VertexTexT,  &BSP_VertexLmS,
        &BSP_VertexLmT,  &BSP_VertexNX,   &BSP_VertexNY,     &BSP_VertexNZ,     &BSP_VertexA,     &BSP_ModelMinX,
        &BSP_ModelMinY,  &BSP_ModelMinZ,  &BSP_ModelMaxX,    &BSP_ModelMaxY,    &BSP_ModelMaxZ,   &BSP_ModelSizeX,
        &BSP_ModelSizeY, &BSP_ModelSizeZ, &BSP_ModelCenterX, &BSP_ModelCenterY, &BSP_ModelCenterZ})
    n += StorageBytes(*a);
  return n;
}

const QStringList& PreviewTextureExcludes() {
  static const QStringList words{QStringLiteral("sky"),    QStringLiteral("common"),     QStringLiteral("skies"),
                                 QStringLiteral("haze"),   QStringLiteral("siwa_water"), QStringLiteral("sun"),
                                 QStringLiteral("clouds"), QStringLiteral("wolken")};
  return words;
}

qint64 BSPShaderRecords(qint64 length) { return (length - kShaderRecord) / kShaderRecord + 1; }
qint64 BSPModelRecords(qint64 length) { return (length - kModelRecord) / kModelRecord + 1; }
qint64 BSPVertexRecords(qint64 length) { return (length - 1) / kVertexRecord + 1; }
qint64 BSPIndexRecords(qint64 length) { return (length - 1) / kIndexRecord + 1; }
qint64 BSPSurfaceRecords(qint64 length) { return (length - kSurfaceRecord) / kSurfaceRecord + 1; }

BspLumpCounts CheckBSPDirectory(QByteArrayView file) {
  BspLumpCounts c;
  if (file.size() < kHeaderBytes) {
    c.problem = QStringLiteral("the file ends inside its header");
    return c;
  }
  const char* d = file.data();
  for (const LumpSpec& l : kLumps) {
    const qint64 offset = plat::ReadInt32LE(d + 8 + l.number * 8);
    const qint64 length = plat::ReadInt32LE(d + 12 + l.number * 8);
    const QString name = QString::fromLatin1(l.what);
    if (offset < 0 || length < 0) {
      c.problem = QStringLiteral("the %1 lump has a negative offset or length").arg(name);
      return c;
    }
    const qint64 records = l.records ? l.records(length) : length;
    if (records > l.limit) {
      c.problem = QStringLiteral("the %1 lump holds more records than the reader takes").arg(name);
      return c;
    }
    if (offset > file.size() || records * l.recordSize > file.size() - offset) {
      c.problem = QStringLiteral("the %1 lump lies outside the file").arg(name);
      return c;
    }
    c.*l.count = records;
  }
  c.ok = true;
  return c;
}

QString TBSP::BSP_ZERO(const QString& text, int width) {
  QString out = text;
  while (out.size() < width) out.prepend(QLatin1Char('0'));
  return out;
}

int TBSP::LoadTextures() {
  for (QString& name : BSP_ShaderName) {
    const qsizetype star = name.indexOf(QLatin1Char('*'));
    if (star >= 0) name.truncate(star);
  }
  return 0;
}

QString TBSP::ReadChar(plat::Stream& stream, int n) {
  const QByteArray bytes = stream.Read(std::max(0, n));
  return CharsFromBytes(bytes.constData(), bytes.size());
}

// A TBSP is read once; should it be read again, it starts over like a new one.
void TBSP::ResetCounts() {
  BSP_EntityCount = BSP_TextureCount = BSP_ModelCount = BSP_VertexCount = BSP_FaceCount = 0;
  BSP_Tris = BSP_Vert = 0;
  BSP_MinX = BSP_MinY = BSP_MinZ = BSP_MaxX = BSP_MaxY = BSP_MaxZ = 0;
  BSP_X1 = BSP_X2 = BSP_Y1 = BSP_Y2 = BSP_Z1 = BSP_Z2 = 0;
  BSP_MapSizeX = BSP_MapSizeY = BSP_MapSizeZ = 0;
  BSP_OffX = BSP_OffZ = 0;
  indexCount_ = 0;
}

BspOutcome TBSP::ReadMap(const QString& name) {
  const int startTime = plat::MilliSecs();
  BSP_CalcTime = startTime;
  AllocateBSPArrays();
  ResetCounts();

  const QString entry = QStringLiteral("maps/") + name + QStringLiteral(".bsp");
  QByteArray& bytes = EntryBuffer();
  if (!Controls.ArchiveReader || !Controls.ArchiveReader->IsOpen() ||
      !Controls.ArchiveReader->ExtractInto(entry, bytes)) {
    LogLine(QStringLiteral("Warning! No map geometry found: ") + entry);
    return {BspOutcome::Status::NotFound, QStringLiteral("not found")};
  }
  return ReadFile(name, bytes, startTime);
}

BspOutcome TBSP::ReadMapData(const QString& name, QByteArrayView file) {
  const int startTime = plat::MilliSecs();
  BSP_CalcTime = startTime;
  AllocateBSPArrays();
  ResetCounts();
  return ReadFile(name, file, startTime);
}

BspOutcome TBSP::ReadFile(const QString& name, QByteArrayView file, int startTime) {
  const BspLumpCounts counts = CheckBSPDirectory(file);
  if (!counts.ok) {
    LogLine(QStringLiteral("Error! Damaged map geometry, no preview: maps/") + name + QStringLiteral(".bsp (") +
            counts.problem + QStringLiteral(")"));
    return {BspOutcome::Status::Damaged, counts.problem};
  }
  SizeBSPArrays(counts);
  const char* data = file.data();
  ReadHeader(data);
  auto lump = [&](int number) { return data + BSP_LumpOffset[std::size_t(number)]; };
  ReadEntities(lump(0), counts.entityBytes);
  ReadShaders(lump(1), counts.shaders);
  ReadModels(lump(7), counts.models);
  ReadVertices(lump(10), counts.vertices);
  ReadIndexes(lump(11), counts.indexes);
  ReadSurfaces(lump(13), counts.surfaces);

  BSP_CalcTime = plat::MilliSecs();
  Q3BSP_AssembleModel();
  BSP_CalcTime = plat::MilliSecs() - BSP_CalcTime;
  LogAssembled(name, startTime);
  return {BspOutcome::Status::Built, QString()};
}

void TBSP::ReadHeader(const char* data) {
  BSP_Header = CharsFromBytes(data, 4);
  BSP_Version = plat::ReadInt32LE(data + 4);
  for (int i = 0; i < BSP_MAX_LUMPS; ++i) {
    BSP_LumpOffset[std::size_t(i)] = plat::ReadInt32LE(data + 8 + i * 8);
    BSP_LumpLength[std::size_t(i)] = plat::ReadInt32LE(data + 12 + i * 8);
  }
}

// Every "{", line feed, quotation mark opens a block at the quotation mark.
void TBSP::ReadEntities(const char* lump, qint64 bytes) {
  const QByteArray buffer(lump, qsizetype(bytes));
  const char* b = buffer.constData();
  const qsizetype n = buffer.size();
  int blocks = 0;
  for (qsizetype i = 0; i + 2 < n && blocks < kMaxEntityBlocks;) {
    const void* brace = std::memchr(b + i, '{', std::size_t(n - 2 - i));
    if (!brace) break;
    i = static_cast<const char*>(brace) - b;
    if (b[i + 1] == '\n' && b[i + 2] == '"') {
      ParseEntity(buffer, int(i + 2));
      ++blocks;
    }
    ++i;
  }
}

void TBSP::ReadShaders(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += kShaderRecord) {
    BSP_ShaderName[std::size_t(i)] = CharsFromBytes(p, 64);
    BSP_ShaderFlags[std::size_t(i)] = plat::ReadInt32LE(p + 64);
    BSP_ShaderContents[std::size_t(i)] = plat::ReadInt32LE(p + 68);
    ++BSP_TextureCount;
  }
  LoadTextures();
}

void TBSP::ReadModels(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += kModelRecord) {
    const std::size_t m = std::size_t(BSP_ModelCount);
    BSP_ModelMinX[m] = plat::ReadFloatLE(p);
    BSP_ModelMinZ[m] = plat::ReadFloatLE(p + 4);
    BSP_ModelMinY[m] = plat::ReadFloatLE(p + 8);
    BSP_ModelMaxX[m] = plat::ReadFloatLE(p + 12);
    BSP_ModelMaxZ[m] = plat::ReadFloatLE(p + 16);
    BSP_ModelMaxY[m] = plat::ReadFloatLE(p + 20);
    BSP_ModelSizeX[m] = BSP_ModelMaxX[m] - BSP_ModelMinX[m];
    BSP_ModelSizeY[m] = BSP_ModelMaxY[m] - BSP_ModelMinY[m];
    BSP_ModelSizeZ[m] = BSP_ModelMaxZ[m] - BSP_ModelMinZ[m];
    BSP_ModelCenterX[m] = float(BSP_ModelMinX[m] + BSP_ModelSizeX[m] / 2.0);
    BSP_ModelCenterY[m] = float(BSP_ModelMinY[m] + BSP_ModelSizeY[m] / 2.0);
    BSP_ModelCenterZ[m] = float(BSP_ModelMinZ[m] + BSP_ModelSizeZ[m] / 2.0);
    const qint64 first = plat::ReadInt32LE(p + 24);
    const qint64 count = plat::ReadInt32LE(p + 28);
    BSP_ModelFirstFace[m] = int(first);
    // A hostile count must not wrap the last face round to a small number.
    BSP_ModelLastFace[m] = ClampToInt(first + count - 1);
    ++BSP_ModelCount;
  }
}

// The largest lump: one pass over its records, straight into the arrays' storage.
void TBSP::ReadVertices(const char* p, qint64 records) {
  // byte / 255 for every byte, worked out once instead of a division per vertex.
  static const std::array<float, 256> kAlpha = [] {
    std::array<float, 256> a{};
    for (int i = 0; i < 256; ++i) a[std::size_t(i)] = float(i / 255.0);
    return a;
  }();
  float *x = BSP_VertexX.data(), *y = BSP_VertexY.data(), *z = BSP_VertexZ.data();
  float *s = BSP_VertexTexS.data(), *t = BSP_VertexTexT.data(), *ls = BSP_VertexLmS.data(), *lt = BSP_VertexLmT.data();
  float *nx = BSP_VertexNX.data(), *ny = BSP_VertexNY.data(), *nz = BSP_VertexNZ.data(), *a = BSP_VertexA.data();
  int *r = BSP_VertexR.data(), *g = BSP_VertexG.data(), *b = BSP_VertexB.data();
  const std::size_t n = std::size_t(records);
  std::size_t v = 0;
#if defined(__SSE2__)
  // Four records at a time: each record's fields as rows of four (x y z s, t ls lt nx, and
  // nx ny nz colour), turned into columns, so that every array takes one store per four
  // vertices. The floats are moved as bits, as the byte-wise reading gives them on this
  // little-endian machine.
  for (; v + 4 <= n; v += 4, p += 4 * kVertexRecord) {
    __m128 row0[4], row1[4], row2[4];
    for (int k = 0; k < 4; ++k) {
      const auto* q = reinterpret_cast<const float*>(p + k * kVertexRecord);
      row0[k] = _mm_loadu_ps(q);
      row1[k] = _mm_loadu_ps(q + 4);
      row2[k] = _mm_loadu_ps(q + 7);
    }
    _MM_TRANSPOSE4_PS(row0[0], row0[1], row0[2], row0[3]);
    _MM_TRANSPOSE4_PS(row1[0], row1[1], row1[2], row1[3]);
    _MM_TRANSPOSE4_PS(row2[0], row2[1], row2[2], row2[3]);
    _mm_storeu_ps(x + v, row0[0]);
    _mm_storeu_ps(y + v, row0[1]);
    _mm_storeu_ps(z + v, row0[2]);
    _mm_storeu_ps(s + v, row0[3]);
    _mm_storeu_ps(t + v, row1[0]);
    _mm_storeu_ps(ls + v, row1[1]);
    _mm_storeu_ps(lt + v, row1[2]);
    _mm_storeu_ps(nx + v, row1[3]);
    _mm_storeu_ps(ny + v, row2[1]);
    _mm_storeu_ps(nz + v, row2[2]);
    const __m128i colour = _mm_castps_si128(row2[3]);
    const __m128i byte = _mm_set1_epi32(0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + v), _mm_and_si128(colour, byte));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + v), _mm_and_si128(_mm_srli_epi32(colour, 8), byte));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + v), _mm_and_si128(_mm_srli_epi32(colour, 16), byte));
    for (int k = 0; k < 4; ++k) a[v + std::size_t(k)] = kAlpha[static_cast<unsigned char>(p[k * kVertexRecord + 43])];
  }
#endif
  for (; v < n; ++v, p += kVertexRecord) {
    x[v] = plat::ReadFloatLE(p);
    y[v] = plat::ReadFloatLE(p + 4);
    z[v] = plat::ReadFloatLE(p + 8);
    s[v] = plat::ReadFloatLE(p + 12);
    t[v] = plat::ReadFloatLE(p + 16);
    ls[v] = plat::ReadFloatLE(p + 20);
    lt[v] = plat::ReadFloatLE(p + 24);
    nx[v] = plat::ReadFloatLE(p + 28);
    ny[v] = plat::ReadFloatLE(p + 32);
    nz[v] = plat::ReadFloatLE(p + 36);
    const auto* c = reinterpret_cast<const unsigned char*>(p + 40);
    r[v] = c[0];
    g[v] = c[1];
    b[v] = c[2];
    a[v] = kAlpha[c[3]];
  }
  BSP_VertexCount += int(n);
}

void TBSP::ReadIndexes(const char* p, qint64 records) {
  int* index = BSP_Index.data();
  for (qint64 i = 0; i < records; ++i, p += kIndexRecord) index[i] = plat::ReadInt32LE(p);
  indexCount_ = int(records);
}

void TBSP::ReadSurfaces(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += kSurfaceRecord) {
    const std::size_t f = std::size_t(i);
    BSP_FaceShader[f] = plat::ReadInt32LE(p);
    BSP_FaceType[f] = plat::ReadInt32LE(p + 8);
    BSP_FaceFirstVert[f] = plat::ReadInt32LE(p + 12);
    BSP_FaceNumVerts[f] = plat::ReadInt32LE(p + 16);
    BSP_FaceFirstIndex[f] = plat::ReadInt32LE(p + 20);
    BSP_FaceNumIndexes[f] = plat::ReadInt32LE(p + 24);
    BSP_FaceLightmap[f] = std::max(0, plat::ReadInt32LE(p + 28));
    BSP_FacePatchWidth[f] = plat::ReadInt32LE(p + 96);
    BSP_FacePatchHeight[f] = plat::ReadInt32LE(p + 100);
    ++BSP_FaceCount;
  }
}

void TBSP::LogAssembled(const QString& name, int startTime) const {
  LogLine(QStringLiteral("Map ") + name + QStringLiteral(" assembled in ") +
          QString::number(plat::MilliSecs() - startTime) + QStringLiteral("ms. Map has ") +
          FormatThousands(QString::number(BSP_Tris)) + QStringLiteral(" and ") +
          FormatThousands(QString::number(BSP_Vert)) + QStringLiteral(" Vertices"));
}
