/*
 * Turns the bytes of a .bsp file into the arrays of a TBSP and drives the building of its preview
 * meshes. ReadMap takes the bytes from the open archive and ReadMapData from the caller; both go
 * through Build, which reads the file, has the meshes assembled, puts them into Selection and logs
 * the totals. Within Read the order matters: old data is cleared, the lump directory is checked,
 * the arrays are sized from the checked counts, and then the lump readers fill them. Those readers
 * test no bounds themselves and rely wholly on that check and sizing. A missing or damaged file
 * leaves the object empty and Selection's mesh pointers untouched.
 */
#include "geometry/bsp.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/log.h"
#include "base/state.h"
#include "base/text.h"
#include "geometry/bsp_format.h"
#include "geometry/entities.h"
#include "platform/archive/zip_reader.h"
#include "platform/system/bytes.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

namespace {

using namespace bsp_format;

// The lumps read, with how their records are counted and how many the arrays take: the one
// table the directory check and the readers share.
struct LumpSpec {
  int number;
  const char* what;
  qint64 recordSize;                 // 1 for the entity text
  qint64 (*records)(qint64 length);  // null: every byte
  // Compared with the record count before that count is multiplied by recordSize, which also keeps
  // the product small.
  qint64 limit;
  // Pointer to the member of BspLumpCounts that receives the result, so that one loop can serve
  // all rows.
  qint64 BspLumpCounts::*count;
};
// Rows are checked from top to bottom, so the first bad one decides which problem is reported. The
// entity row counts bytes as its records and sets no limit of its own; ReadEntities applies limits
// to that text while it parses.
constexpr LumpSpec kLumps[] = {
    {kEntityLump, "entity", 1, nullptr, std::numeric_limits<qint64>::max(), &BspLumpCounts::entityBytes},
    {kShaderLump, "shader", sizeof(ShaderRecord), BSPShaderRecords, kBspShaderEntries, &BspLumpCounts::shaders},
    {kModelLump, "model", sizeof(ModelRecord), BSPModelRecords, kBspModelEntries, &BspLumpCounts::models},
    {kVertexLump, "vertex", sizeof(VertexRecord), BSPVertexRecords, kBspVertexEntries, &BspLumpCounts::vertices},
    {kIndexLump, "index", sizeof(IndexRecord), BSPIndexRecords, kBspVertexEntries, &BspLumpCounts::indexes},
    {kSurfaceLump, "surface", sizeof(SurfaceRecord), BSPSurfaceRecords, kBspFaceEntries, &BspLumpCounts::surfaces},
};

// Where a lump's directory entry lies in the file.
constexpr std::size_t EntryAt(int lump) { return offsetof(Header, lumps) + std::size_t(lump) * sizeof(LumpEntry); }

// Zero bytes become '*', bytes 1 to 31 are dropped and the rest map to the character of the same
// code, so the result can be shorter than n. The '*' keeps the end of a fixed-width name visible:
// LoadTextures cuts there.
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

// For sums formed in 64 bits: 2147483648 becomes 2147483647 where a plain cast would give a
// negative number.
int ClampToInt(qint64 v) {
  return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

template <typename Array>
qint64 StorageBytes(const Array& a) {
  // Uses the capacity, not the size, so storage held beyond the current elements is counted too.
  // For strings this covers the string objects but not the text they own.
  return qint64(a.capacity()) * qint64(sizeof(typename Array::value_type));
}

// The extracted .bsp entry, kept between selections so that its storage is reused.
QByteArray& EntryBuffer() {
  // One buffer serves all TBSP objects. ReadMap passes Build a view of it, so nothing may extract
  // into it again until Build has returned.
  static QByteArray buffer;
  return buffer;
}

}  // namespace

TBSP::TBSP() = default;
TBSP::~TBSP() { ReleaseEntities(); }

void TBSP::ReleaseEntities() {
  // The entities are shared pointers, so one held elsewhere outlives the list. Its list_ has to be
  // reset before the clear, as afterwards it can no longer be reached from here.
  for (const std::shared_ptr<TBSPentity>& e : BSP_EntityList) e->list_ = nullptr;
  BSP_EntityList.clear();
}

// Replaces the three pointers only; the meshes they pointed to before are not freed here.
void ShowPreviewMeshes(const PreviewMeshes& meshes) {
  Selection.PreviewSolid = meshes.solid;
  Selection.PreviewColoured = meshes.coloured;
  Selection.PreviewMarkers = meshes.markers;
}

// The arrays are named one by one here, in ClearFile and in SizeArrays, so a new array has to be
// added in all three. Integer and float arrays need separate loops because a braced list holds a
// single pointer type. Entities are not counted.
qint64 TBSP::ArrayBytes() const {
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
  // Built on the first call; later calls return the same list.
  static const QStringList words{QStringLiteral("sky"),    QStringLiteral("common"),     QStringLiteral("skies"),
                                 QStringLiteral("haze"),   QStringLiteral("siwa_water"), QStringLiteral("sun"),
                                 QStringLiteral("clouds"), QStringLiteral("wolken")};
  return words;
}

// Whole records only, except that a lump holding part of a single record counts as 1, because the
// negative quotient truncates to 0. With size S, length 0 gives 0, S - 1 gives 1, 2S - 1 gives 1
// and 2S gives 2. CheckBSPDirectory multiplies the count back into bytes, so the one short record
// must still lie inside the file.
qint64 BSPShaderRecords(qint64 length) {
  constexpr qint64 size = sizeof(ShaderRecord);
  return (length - size) / size + 1;
}
qint64 BSPModelRecords(qint64 length) {
  constexpr qint64 size = sizeof(ModelRecord);
  return (length - size) / size + 1;
}
// Rounds up, unlike the shader, model and surface counts: with 44-byte records, 44 bytes give 1
// and 45 give 2. Length 0 also gives 1, as -1 / 44 truncates to 0. The bytes of the last record
// counted are therefore checked against the file's size, not against the lump's length.
qint64 BSPVertexRecords(qint64 length) { return (length - 1) / qint64(sizeof(VertexRecord)) + 1; }
qint64 BSPIndexRecords(qint64 length) { return (length - 1) / qint64(sizeof(IndexRecord)) + 1; }
qint64 BSPSurfaceRecords(qint64 length) {
  constexpr qint64 size = sizeof(SurfaceRecord);
  return (length - size) / size + 1;
}

// Checks only the lumps listed in kLumps. On a failure the counts of the rows already passed stay
// filled in, so callers must test ok before using any count.
BspLumpCounts CheckBSPDirectory(QByteArrayView file) {
  BspLumpCounts c;
  if (file.size() < qsizetype(sizeof(Header))) {
    c.problem = QStringLiteral("the file ends inside its header");
    return c;
  }
  const char* d = file.data();
  for (const LumpSpec& l : kLumps) {
    // The 32-bit fields are widened to 64 bits so that the arithmetic below cannot overflow.
    const qint64 offset = plat::ReadInt32LE(d + EntryAt(l.number) + offsetof(LumpEntry, offset));
    const qint64 length = plat::ReadInt32LE(d + EntryAt(l.number) + offsetof(LumpEntry, length));
    const QString name = QString::fromLatin1(l.what);
    // Has to come first: the count functions and the range test below assume values of zero or
    // more.
    if (offset < 0 || length < 0) {
      c.problem = QStringLiteral("the %1 lump has a negative offset or length").arg(name);
      return c;
    }
    const qint64 records = l.records ? l.records(length) : length;
    if (records > l.limit) {
      c.problem = QStringLiteral("the %1 lump holds more records than the reader takes").arg(name);
      return c;
    }
    // The first test keeps the subtraction from going negative. In a file of 1000 bytes, a vertex
    // lump at 900 with 3 records needs 132 bytes but has 100 left, so it is refused. The space is
    // measured by the counted records, which may need more or less than the stated length.
    if (offset > file.size() || records * l.recordSize > file.size() - offset) {
      c.problem = QStringLiteral("the %1 lump lies outside the file").arg(name);
      return c;
    }
    c.*l.count = records;
  }
  c.ok = true;
  return c;
}

// Pads on the left: "7" with width 3 gives "007". Text already that long comes back unchanged.
QString TBSP::BSP_ZERO(const QString& text, int width) {
  QString out = text;
  while (out.size() < width) out.prepend(QLatin1Char('0'));
  return out;
}

// Cuts each shader name at its first '*', which is where CharsFromBytes put the first zero byte:
// "a/b" followed by zeros arrives as "a/b***" and ends as "a/b". A '*' that stands in the name
// itself cuts it as well.
int TBSP::LoadTextures() {
  for (QString& name : BSP_ShaderName) {
    const qsizetype star = name.indexOf(QLatin1Char('*'));
    if (star >= 0) name.truncate(star);
  }
  return 0;
}

// A negative n reads nothing. The conversion goes by the bytes actually returned, not by n.
QString TBSP::ReadChar(plat::Stream& stream, int n) {
  const QByteArray bytes = stream.Read(std::max(0, n));
  return CharsFromBytes(bytes.constData(), bytes.size());
}

// Must run before each read: the readers add to the counters rather than set them, and ReadModels
// uses BSP_ModelCount as its write position. Emptying the arrays also makes the later resize fill
// every element afresh, so no value of an earlier map survives.
void TBSP::ClearFile() {
  BSP_EntityCount = BSP_TextureCount = BSP_ModelCount = BSP_VertexCount = BSP_FaceCount = 0;
  BSP_Header.clear();
  BSP_Version = 0;
  for (QString& part : BSP_SplitParts) part.clear();
  BSP_LumpOffset.fill(0);
  BSP_LumpLength.fill(0);
  BSP_ShaderName.clear();
  for (auto* a :
       {&BSP_ShaderFlags, &BSP_ShaderContents, &BSP_VertexR, &BSP_VertexG, &BSP_VertexB, &BSP_Index, &BSP_FaceShader,
        &BSP_FaceType, &BSP_FaceFirstVert, &BSP_FaceNumVerts, &BSP_FaceFirstIndex, &BSP_FaceNumIndexes,
        &BSP_FaceLightmap, &BSP_FacePatchWidth, &BSP_FacePatchHeight, &BSP_ModelFirstFace, &BSP_ModelLastFace})
    a->clear();
  for (auto* a :
       {&BSP_VertexX,    &BSP_VertexY,    &BSP_VertexZ,      &BSP_VertexTexS,   &BSP_VertexTexT,  &BSP_VertexLmS,
        &BSP_VertexLmT,  &BSP_VertexNX,   &BSP_VertexNY,     &BSP_VertexNZ,     &BSP_VertexA,     &BSP_ModelMinX,
        &BSP_ModelMinY,  &BSP_ModelMinZ,  &BSP_ModelMaxX,    &BSP_ModelMaxY,    &BSP_ModelMaxZ,   &BSP_ModelSizeX,
        &BSP_ModelSizeY, &BSP_ModelSizeZ, &BSP_ModelCenterX, &BSP_ModelCenterY, &BSP_ModelCenterZ})
    a->clear();
  ReleaseEntities();
}

// Resets what the assembly produces, as opposed to what was read. Zero matters as a starting
// value: the triangle and vertex totals are added to, and the bounding box is widened from the
// stored bounds, so a box started from zeros takes in the origin.
void TBSP::ClearBuild() {
  BSP_Tris = BSP_Vert = 0;
  BSP_MinX = BSP_MinY = BSP_MinZ = BSP_MaxX = BSP_MaxY = BSP_MaxZ = 0;
  BSP_X1 = BSP_X2 = BSP_Y1 = BSP_Y2 = BSP_Z1 = BSP_Z2 = 0;
  BSP_MapSizeX = BSP_MapSizeY = BSP_MapSizeZ = 0;
  BSP_OffX = BSP_OffZ = 0;
}

// Gives each array exactly the count that the directory check passed. The readers write by index
// or raw pointer without a test, so they must never be handed a larger count than was used here.
void TBSP::SizeArrays(const BspLumpCounts& c) {
  BSP_ShaderName.resize(std::size_t(c.shaders));
  for (auto* a : {&BSP_ShaderFlags, &BSP_ShaderContents}) a->resize(std::size_t(c.shaders));
  for (auto* a : {&BSP_VertexX, &BSP_VertexY, &BSP_VertexZ, &BSP_VertexTexS, &BSP_VertexTexT, &BSP_VertexLmS,
                  &BSP_VertexLmT, &BSP_VertexNX, &BSP_VertexNY, &BSP_VertexNZ, &BSP_VertexA})
    a->resize(std::size_t(c.vertices));
  for (auto* a : {&BSP_VertexR, &BSP_VertexG, &BSP_VertexB}) a->resize(std::size_t(c.vertices));
  BSP_Index.resize(std::size_t(c.indexes));
  for (auto* a : {&BSP_FaceShader, &BSP_FaceType, &BSP_FaceFirstVert, &BSP_FaceNumVerts, &BSP_FaceFirstIndex,
                  &BSP_FaceNumIndexes, &BSP_FaceLightmap, &BSP_FacePatchWidth, &BSP_FacePatchHeight})
    a->resize(std::size_t(c.surfaces));
  for (auto* a :
       {&BSP_ModelMinX, &BSP_ModelMinY, &BSP_ModelMinZ, &BSP_ModelMaxX, &BSP_ModelMaxY, &BSP_ModelMaxZ, &BSP_ModelSizeX,
        &BSP_ModelSizeY, &BSP_ModelSizeZ, &BSP_ModelCenterX, &BSP_ModelCenterY, &BSP_ModelCenterZ})
    a->resize(std::size_t(c.models));
  for (auto* a : {&BSP_ModelFirstFace, &BSP_ModelLastFace}) a->resize(std::size_t(c.models));
}

BspLumpCounts TBSP::Read(QByteArrayView file, SimdPath path) {
  // Done before the check, so that a refused file does not leave the previous map's data in place.
  ClearFile();
  BspLumpCounts counts = CheckBSPDirectory(file);
  if (!counts.ok) return counts;
  SizeArrays(counts);
  const char* data = file.data();
  // Has to precede every use of the lambda below, which takes its offsets from BSP_LumpOffset.
  ReadHeader(data);
  auto lump = [&](int number) { return data + BSP_LumpOffset[std::size_t(number)]; };
  ReadEntities(lump(kEntityLump), counts.entityBytes);
  ReadShaders(lump(kShaderLump), counts.shaders);
  ReadModels(lump(kModelLump), counts.models);
  // Only the vertex reader has a choice of paths; both store the same values.
  ReadVertices(lump(kVertexLump), counts.vertices, path);
  ReadIndexes(lump(kIndexLump), counts.indexes);
  ReadSurfaces(lump(kSurfaceLump), counts.surfaces);
  return counts;
}

BspOutcome TBSP::ReadMap(const QString& name) {
  const int startTime = plat::MilliSecs();
  BSP_CalcTime = startTime;
  const QString entry = QStringLiteral("maps/") + name + QStringLiteral(".bsp");
  QByteArray& bytes = EntryBuffer();
  // No reader, a closed archive and an entry that cannot be extracted all end as NotFound. The
  // order of the tests keeps a null reader from being called.
  if (!Controls.ArchiveReader || !Controls.ArchiveReader->IsOpen() ||
      !Controls.ArchiveReader->ExtractInto(entry, bytes)) {
    // Both halves are cleared, as Read, which would otherwise empty the file data, is not reached.
    ClearFile();
    ClearBuild();
    LogLine(QStringLiteral("Warning! No map geometry found: ") + entry);
    return {BspOutcome::Status::NotFound, QStringLiteral("not found")};
  }
  return Build(name, bytes, startTime);
}

// The name serves only the log lines; nothing is looked up by it.
BspOutcome TBSP::ReadMapData(const QString& name, QByteArrayView file) {
  const int startTime = plat::MilliSecs();
  BSP_CalcTime = startTime;
  return Build(name, file, startTime);
}

// Common end of both entry points. startTime was taken before any extraction, so the logged time
// covers the whole job, while BSP_CalcTime ends up covering the assembly alone.
BspOutcome TBSP::Build(const QString& name, QByteArrayView file, int startTime) {
  const BspLumpCounts counts = Read(file);
  if (!counts.ok) {
    // Read has already emptied the file data; this drops the results of an earlier build as well.
    ClearBuild();
    LogLine(QStringLiteral("Error! Damaged map geometry, no preview: maps/") + name + QStringLiteral(".bsp (") +
            counts.problem + QStringLiteral(")"));
    return {BspOutcome::Status::Damaged, counts.problem};
  }
  // Holds the start time first and the duration afterwards: a start at 5000 and an end at 5120
  // leave 120.
  BSP_CalcTime = plat::MilliSecs();
  const PreviewMeshes meshes = Q3BSP_AssembleModel(Scene.WorldPivot);
  BSP_CalcTime = plat::MilliSecs() - BSP_CalcTime;
  ShowPreviewMeshes(meshes);
  LogAssembled(name, startTime);
  return {BspOutcome::Status::Built, QString()};
}

void TBSP::ReadHeader(const char* data) {
  BSP_Header = CharsFromBytes(data + offsetof(Header, magic), sizeof(Header::magic));
  BSP_Version = plat::ReadInt32LE(data + offsetof(Header, version));
  // Copies every directory entry, though CheckBSPDirectory vets only the lumps in kLumps. The
  // offsets of the others are whatever the file says and need a check of their own before use.
  for (int i = 0; i < BSP_MAX_LUMPS; ++i) {
    BSP_LumpOffset[std::size_t(i)] = plat::ReadInt32LE(data + EntryAt(i) + offsetof(LumpEntry, offset));
    BSP_LumpLength[std::size_t(i)] = plat::ReadInt32LE(data + EntryAt(i) + offsetof(LumpEntry, length));
  }
}

// Every "{", line feed, quotation mark opens a block at the quotation mark, which runs to the
// next "}" or the end of the text; the search for the next block goes on after it, so that no
// text is parsed twice.
void TBSP::ReadEntities(const char* b, qint64 n) {
  int blocks = 0;
  qint64 parsed = 0;
  // The bound keeps the two characters after a brace inside the text. For the text {, line feed,
  // "a" "b", line feed, } the brace is at 0, the block starts at 2, the closing brace is at 10,
  // the length is 8 and the search resumes at 11.
  for (qint64 i = 0; i + 2 < n && blocks < kMaxEntityBlocks;) {
    const void* brace = std::memchr(b + i, '{', std::size_t(n - 2 - i));
    if (!brace) break;
    i = static_cast<const char*>(brace) - b;
    // Exactly one line feed must follow the brace; with a carriage return in between, the block is
    // not recognised.
    if (b[i + 1] != '\n' || b[i + 2] != '"') {
      ++i;
      continue;
    }
    const qint64 start = i + 2;
    // The first closing brace ends the block even when it stands inside a quoted value.
    const void* close = std::memchr(b + start, '}', std::size_t(n - start));
    const qint64 end = close ? static_cast<const char*>(close) - b : n;
    const qint64 length = end - start;
    ++blocks;
    // An oversized block is skipped but still counts towards the block limit, and the scan goes on
    // behind it. Exceeding the total text limit, by contrast, ends the scan, keeping the entities
    // parsed so far.
    if (length <= kMaxEntityBlockBytes) {
      if (parsed + length > kMaxEntityTextBytes) break;
      parsed += length;
      ParseBlock(b + start, qsizetype(length));
    }
    i = end + 1;
  }
}

void TBSP::ReadShaders(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += sizeof(ShaderRecord)) {
    BSP_ShaderName[std::size_t(i)] = CharsFromBytes(p + offsetof(ShaderRecord, name), sizeof(ShaderRecord::name));
    BSP_ShaderFlags[std::size_t(i)] = plat::ReadInt32LE(p + offsetof(ShaderRecord, surfaceFlags));
    BSP_ShaderContents[std::size_t(i)] = plat::ReadInt32LE(p + offsetof(ShaderRecord, contentFlags));
    ++BSP_TextureCount;
  }
  // Needs all names in place, as it goes over the whole array once.
  LoadTextures();
}

void TBSP::ReadModels(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += sizeof(ModelRecord)) {
    const std::size_t m = std::size_t(BSP_ModelCount);
    const char* mins = p + offsetof(ModelRecord, mins);
    const char* maxs = p + offsetof(ModelRecord, maxs);
    // The file's second component goes to Z and its third to Y, so model bounds are held in scene
    // axes. Vertices stay in file axes and are swapped only when the meshes are written, so the
    // two cannot be compared component by component.
    BSP_ModelMinX[m] = plat::ReadFloatLE(mins);
    BSP_ModelMinZ[m] = plat::ReadFloatLE(mins + 4);
    BSP_ModelMinY[m] = plat::ReadFloatLE(mins + 8);
    BSP_ModelMaxX[m] = plat::ReadFloatLE(maxs);
    BSP_ModelMaxZ[m] = plat::ReadFloatLE(maxs + 4);
    BSP_ModelMaxY[m] = plat::ReadFloatLE(maxs + 8);
    BSP_ModelSizeX[m] = BSP_ModelMaxX[m] - BSP_ModelMinX[m];
    BSP_ModelSizeY[m] = BSP_ModelMaxY[m] - BSP_ModelMinY[m];
    BSP_ModelSizeZ[m] = BSP_ModelMaxZ[m] - BSP_ModelMinZ[m];
    // Minimum plus half the size: bounds of -64 and 192 give size 256 and centre 64.
    BSP_ModelCenterX[m] = float(BSP_ModelMinX[m] + BSP_ModelSizeX[m] / 2.0);
    BSP_ModelCenterY[m] = float(BSP_ModelMinY[m] + BSP_ModelSizeY[m] / 2.0);
    BSP_ModelCenterZ[m] = float(BSP_ModelMinZ[m] + BSP_ModelSizeZ[m] / 2.0);
    // The last face is inclusive: first 10 and count 5 give 14. A count of 0 gives 9, a range that
    // ends before it starts, which the face walk passes over.
    const qint64 first = plat::ReadInt32LE(p + offsetof(ModelRecord, firstSurface));
    const qint64 count = plat::ReadInt32LE(p + offsetof(ModelRecord, surfaceCount));
    BSP_ModelFirstFace[m] = int(first);
    // A hostile count must not wrap the last face round to a small number.
    BSP_ModelLastFace[m] = ClampToInt(first + count - 1);
    ++BSP_ModelCount;
  }
}

// The largest lump: one pass over its records, straight into the arrays' storage.
void TBSP::ReadVertices(const char* p, qint64 records, SimdPath path) {
  constexpr std::size_t kRecord = sizeof(VertexRecord);
  constexpr std::size_t kColour = offsetof(VertexRecord, colour);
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
  // Four records at a time: each record's ten floats and its colour as rows of four (position
  // and s; t, lightmap and normal x; normal x, y, z and colour), turned into columns, so that
  // every array takes one store per four vertices. The floats are moved as bits, as the
  // byte-wise reading gives them on this little-endian machine.
  static_assert(offsetof(VertexRecord, position) == 0 && offsetof(VertexRecord, texture) == 12 &&
                offsetof(VertexRecord, lightmap) == 20 && offsetof(VertexRecord, normal) == 28 && kColour == 40);
  // Ten records make two rounds here and leave two to the loop below. That loop simply carries on,
  // because v and p always advance together.
  if (path == SimdPath::Sse2) {
    for (; v + 4 <= n; v += 4, p += 4 * kRecord) {
      __m128 row0[4], row1[4], row2[4];
      for (std::size_t k = 0; k < 4; ++k) {
        const auto* q = reinterpret_cast<const float*>(p + k * kRecord);
        row0[k] = _mm_loadu_ps(q);
        row1[k] = _mm_loadu_ps(q + 4);
        // Starts at float 7, not 8: a record is 11 four-byte fields, so a load from 8 would run
        // past its end, and past the file's at the last record. The normal's x is thus loaded
        // twice, and row2[0] goes unused after the transpose.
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
      // Reinterprets the bits without converting them. Red is the lowest byte: 0x80402010 gives
      // red 16, green 32, blue 64 and an alpha byte of 128, about 0.502.
      const __m128i colour = _mm_castps_si128(row2[3]);
      const __m128i byte = _mm_set1_epi32(0xFF);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(r + v), _mm_and_si128(colour, byte));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(g + v), _mm_and_si128(_mm_srli_epi32(colour, 8), byte));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(b + v), _mm_and_si128(_mm_srli_epi32(colour, 16), byte));
      // The cast is needed because plain char may be signed, and a byte of 128 or more would then
      // give a wrong index.
      for (std::size_t k = 0; k < 4; ++k) a[v + k] = kAlpha[static_cast<unsigned char>(p[k * kRecord + kColour + 3])];
    }
  }
#else
  (void)path;
#endif
  // The scalar path, and the records the four-lane one leaves over.
  for (; v < n; ++v, p += kRecord) {
    const char* position = p + offsetof(VertexRecord, position);
    const char* texture = p + offsetof(VertexRecord, texture);
    const char* lightmap = p + offsetof(VertexRecord, lightmap);
    const char* normal = p + offsetof(VertexRecord, normal);
    x[v] = plat::ReadFloatLE(position);
    y[v] = plat::ReadFloatLE(position + 4);
    z[v] = plat::ReadFloatLE(position + 8);
    s[v] = plat::ReadFloatLE(texture);
    t[v] = plat::ReadFloatLE(texture + 4);
    ls[v] = plat::ReadFloatLE(lightmap);
    lt[v] = plat::ReadFloatLE(lightmap + 4);
    nx[v] = plat::ReadFloatLE(normal);
    ny[v] = plat::ReadFloatLE(normal + 4);
    nz[v] = plat::ReadFloatLE(normal + 8);
    const auto* c = reinterpret_cast<const unsigned char*>(p + kColour);
    r[v] = c[0];
    g[v] = c[1];
    b[v] = c[2];
    a[v] = kAlpha[c[3]];
  }
  BSP_VertexCount += int(n);
}

// Values are stored as read. They count from a face's first vertex, not from the start of the
// vertex array, and are range-checked only when MapMeshWriter adds the face. No counter is kept;
// the size of BSP_Index tells how many there are.
void TBSP::ReadIndexes(const char* p, qint64 records) {
  int* index = BSP_Index.data();
  for (qint64 i = 0; i < records; ++i, p += sizeof(IndexRecord))
    index[i] = plat::ReadInt32LE(p + offsetof(IndexRecord, vertex));
}

// Shader, vertex and index references are stored unchecked, so whoever follows them must test them
// first, as BuildMapMeshes does before it uses a face.
void TBSP::ReadSurfaces(const char* p, qint64 records) {
  for (qint64 i = 0; i < records; ++i, p += sizeof(SurfaceRecord)) {
    const std::size_t f = std::size_t(i);
    BSP_FaceShader[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, shader));
    BSP_FaceType[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, type));
    BSP_FaceFirstVert[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, firstVertex));
    BSP_FaceNumVerts[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, vertexCount));
    BSP_FaceFirstIndex[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, firstIndex));
    BSP_FaceNumIndexes[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, indexCount));
    // A negative number becomes 0, after which such a face cannot be told from one that names
    // lightmap 0.
    BSP_FaceLightmap[f] = std::max(0, plat::ReadInt32LE(p + offsetof(SurfaceRecord, lightmap)));
    BSP_FacePatchWidth[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, patchWidth));
    BSP_FacePatchHeight[f] = plat::ReadInt32LE(p + offsetof(SurfaceRecord, patchHeight));
    ++BSP_FaceCount;
  }
}

// Call it only after the assembly, which produces the two totals printed here. The time runs up to
// this call.
void TBSP::LogAssembled(const QString& name, int startTime) const {
  LogLine(QStringLiteral("Map ") + name + QStringLiteral(" assembled in ") +
          QString::number(plat::MilliSecs() - startTime) + QStringLiteral("ms. Map has ") +
          FormatThousands(QString::number(BSP_Tris)) + QStringLiteral(" and ") +
          FormatThousands(QString::number(BSP_Vert)) + QStringLiteral(" Vertices"));
}
