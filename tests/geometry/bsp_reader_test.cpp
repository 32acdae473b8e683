// The .bsp reader: record counts, the lump directory check, field decoding, entry lookup.
#include <cmath>
#include <functional>
#include <limits>

#include "platform/system/bytes.h"
#include "platform/system/files.h"
#include "tests/geometry/geometry_fixture.h"

namespace bsp_testing {
namespace {

// Builds map files in memory with BspWriter, feeds them to the reader and compares what it stored
// with what was written. Most tests call Load, which takes the bytes through an archive entry to a
// TBSP and leaves its verdict in outcome_, so outcome_ describes the latest load alone. Tests of
// reuse or of single helpers work on a TBSP directly and call Read, which fills the arrays without
// building the preview meshes. Preview results arrive in the global Selection, which tests share
// with Controls and Scene. SmallMap is the valid starting point that the rejection rows damage in
// one place at a time.
class BspReaderTest : public GeometryTest {};

// A valid map: one entity block, one shader, one triangle in the world model.
BspWriter SmallMap() {
  // Other tests lean on these exact contents: one entry in BSP_EntityList after Read, and a
  // BSP_Tris of 1 after a full load. Adding an entity or a face here changes those results too.
  BspWriter w;
  w.entities = EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "10 20 30"}});
  const int s = w.AddShader("textures/base/floor");
  w.AddFace(s, {At(0, 0, 0), At(64, 0, 0), At(0, 64, 0)});
  w.AddWorldModel();
  return w;
}

TEST(BspRecordCounts, FormulasPerLump) {
  struct Row {
    qint64 (*records)(qint64);
    qint64 length, expected;
  };
  // Two rounding rules are pinned down. Shaders, models and surfaces round down, yet a lump that
  // is not empty counts as at least one record: 71 bytes give 1 shader, 207 bytes give 1 surface.
  // Vertices and indexes round up and never give less than one: 45 bytes give 2 vertices, and 0
  // bytes still give 1.
  const Row rows[] = {
      {BSPShaderRecords, 0, 0},    {BSPShaderRecords, 71, 1},   {BSPShaderRecords, 72, 1},
      {BSPShaderRecords, 100, 1},  {BSPShaderRecords, 144, 2},  {BSPModelRecords, 0, 0},
      {BSPModelRecords, 39, 1},    {BSPModelRecords, 100, 2},   {BSPVertexRecords, 0, 1},
      {BSPVertexRecords, 44, 1},   {BSPVertexRecords, 45, 2},   {BSPVertexRecords, 100, 3},
      {BSPIndexRecords, 0, 1},     {BSPIndexRecords, 4, 1},     {BSPIndexRecords, 5, 2},
      {BSPSurfaceRecords, 0, 0},   {BSPSurfaceRecords, 103, 1}, {BSPSurfaceRecords, 104, 1},
      {BSPSurfaceRecords, 207, 1}, {BSPSurfaceRecords, 208, 2},
  };
  for (const Row& r : rows) EXPECT_EQ(r.records(r.length), r.expected) << "length " << r.length;
}

// Lumps of raw lengths, each followed by enough bytes for the records the formulas promise.
TEST_F(BspReaderTest, RecordCountsThroughTheReader) {
  struct Row {
    int lump;
    int length;
    int expected;
  };
  const Row rows[] = {
      {kShaders, 0, 0},  {kShaders, 100, 1}, {kShaders, 144, 2},  {kModels, 0, 0},
      {kModels, 100, 2}, {kVertices, 0, 1},  {kVertices, 100, 3}, {kIndexes, 0, 1},
      {kIndexes, 6, 2},  {kSurfaces, 0, 0},  {kSurfaces, 100, 1}, {kSurfaces, 300, 2},
  };
  for (const Row& r : rows) {
    BspWriter w;
    w.rawLumps[r.lump] = QByteArray(r.length, '\0');
    // Rounding up makes the reader run past the lump's own end. 100 vertex bytes count as 3
    // records, which take 132 bytes, so 32 come from behind the lump; without this padding the
    // directory check would refuse the file.
    w.trailing = QByteArray(512, '\0');
    auto bsp = Load(w.Build());
    SCOPED_TRACE(testing::Message() << "lump " << r.lump << " length " << r.length);
    ASSERT_TRUE(outcome_.Built()) << outcome_.problem.toStdString();
    const int counted = r.lump == kShaders    ? bsp->BSP_TextureCount
                        : r.lump == kModels   ? bsp->BSP_ModelCount
                        : r.lump == kVertices ? bsp->BSP_VertexCount
                        : r.lump == kIndexes  ? bsp->IndexRecordCount()
                                              : bsp->BSP_FaceCount;
    EXPECT_EQ(counted, r.expected);
  }
}

TEST_F(BspReaderTest, PartialVertexRecordReadsTheBytesThatFollow) {
  BspWriter w;
  std::vector<Vertex> v = {At(1, 2, 3), At(4, 5, 6), At(7, 8, 9)};
  // 100 bytes are two whole records of 44 plus 12 bytes, which are the three position floats of
  // the third.
  w.rawLumps[kVertices] = VertexBytes(v).left(100);  // the third record is cut after x, y, z
  QByteArray next;
  for (float f : {1.5f, 2.5f, 3.5f, 4.5f, 0.25f, 0.5f, 0.75f}) {
    char b[4];
    // Copies the float in the host's byte order, so the test data matches the little-endian file
    // format only on a little-endian host.
    std::memcpy(b, &f, 4);
    next.append(b, 4);
  }
  // Seven floats and these four colour bytes make the 32 bytes that complete the third record.
  // They fall in the right place because the index lump comes directly after the vertex lump in
  // the built file. 0xFF is the alpha, expected below as 1.0.
  next.append("\x0A\x14\x1E\xFF", 4);
  w.rawLumps[kIndexes] = next;
  auto bsp = Load(w.Build());
  ASSERT_EQ(bsp->BSP_VertexCount, 3);
  EXPECT_EQ(bsp->BSP_VertexX[2], 7.0f);
  EXPECT_EQ(bsp->BSP_VertexZ[2], 9.0f);
  EXPECT_EQ(bsp->BSP_VertexTexS[2], 1.5f);
  EXPECT_EQ(bsp->BSP_VertexLmT[2], 4.5f);
  EXPECT_EQ(bsp->BSP_VertexNZ[2], 0.75f);
  EXPECT_EQ(bsp->BSP_VertexR[2], 10);
  EXPECT_EQ(bsp->BSP_VertexB[2], 30);
  EXPECT_EQ(bsp->BSP_VertexA[2], 1.0f);
}

// Enough records that a reader taking them in groups also has some left over, every field of
// every record different, so that a field stored into the wrong array or at the wrong entry
// shows.
TEST_F(BspReaderTest, EveryFieldOfEveryVertexRecord) {
  // Eleven is a multiple of neither 4 nor 8: both group sizes leave three records over.
  constexpr int kRecords = 11;
  std::vector<Vertex> v(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    // Records are 16 apart while the fields add only 1 to 10, so no two floats of the whole set
    // coincide. Record 2 holds 33 to 42, record 3 starts at 49.
    const float f = float(i) * 16;
    v[std::size_t(i)] = {f + 1, f + 2, f + 3, f + 4, f + 5, f + 6, f + 7, f + 8, f + 9, f + 10};
    // The colour steps are chosen to stay within a byte: the last record reaches 203 for blue and
    // 250 for alpha, so nothing wraps around to a value used by another record.
    v[std::size_t(i)].r = std::uint8_t(i * 20 + 1);
    v[std::size_t(i)].g = std::uint8_t(i * 20 + 2);
    v[std::size_t(i)].b = std::uint8_t(i * 20 + 3);
    v[std::size_t(i)].a = std::uint8_t(i * 25);
  }
  // Negative zero compares equal to plain zero, so only the comparison of bits further down can
  // tell whether the sign survived. Infinity likewise has to pass through unchanged.
  v[3].y = -0.0f;
  v[5].nz = std::numeric_limits<float>::infinity();
  BspWriter w;
  w.rawLumps[kVertices] = VertexBytes(v);
  auto bsp = Load(w.Build());
  ASSERT_EQ(bsp->BSP_VertexCount, kRecords);
  auto bits = [](float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    const auto e = std::size_t(i);
    const Vertex& in = v[e];
    const float stored[] = {bsp->BSP_VertexX[e],    bsp->BSP_VertexY[e],    bsp->BSP_VertexZ[e],
                            bsp->BSP_VertexTexS[e], bsp->BSP_VertexTexT[e], bsp->BSP_VertexLmS[e],
                            bsp->BSP_VertexLmT[e],  bsp->BSP_VertexNX[e],   bsp->BSP_VertexNY[e],
                            bsp->BSP_VertexNZ[e]};
    const float given[] = {in.x, in.y, in.z, in.s, in.t, in.lmS, in.lmT, in.nx, in.ny, in.nz};
    for (int k = 0; k < 10; ++k) EXPECT_EQ(bits(stored[k]), bits(given[k])) << "field " << k;
    EXPECT_EQ(bsp->BSP_VertexR[e], in.r);
    EXPECT_EQ(bsp->BSP_VertexG[e], in.g);
    EXPECT_EQ(bsp->BSP_VertexB[e], in.b);
    // Alpha is the one colour stored as a fraction. The division is done in double and then
    // narrowed; dividing in float might differ in the last bit, and EXPECT_EQ allows no tolerance.
    EXPECT_EQ(bsp->BSP_VertexA[e], float(in.a / 255.0));
  }
}

// One refused file and the text its reason must contain. The file is a function, not stored bytes,
// because the largest rows run to about 109 MB; each is built when its turn comes and freed before
// the next.
struct Rejection {
  QString what;  // also the word the reason names
  std::function<QByteArray()> file;
};

QString LumpWord(int lump) {
  switch (lump) {
    case kEntities:
      return QStringLiteral("entity");
    case kShaders:
      return QStringLiteral("shader");
    case kModels:
      return QStringLiteral("model");
    case kVertices:
      return QStringLiteral("vertex");
    case kIndexes:
      return QStringLiteral("index");
    // Surfaces share the default branch, so a lump number not listed above would also be called
    // "surface".
    default:
      return QStringLiteral("surface");
  }
}

// The file of SmallMap with one directory entry replaced.
QByteArray WithEntry(int lump, std::int32_t offset, std::int32_t length) {
  BspWriter w = SmallMap();
  w.directory[lump] = {offset, length};
  return w.Build();
}

QByteArray WithLength(int lump, std::int32_t length) {
  BspWriter w = SmallMap();
  // Keeps the lump's true offset, so the length is the only thing wrong with the entry.
  w.directory[lump] = {w.LumpOffset(lump), length};
  return w.Build();
}

// A lump of `length` bytes at the end of a file that holds `fileBytes` bytes after it starts.
QByteArray LargeLump(int lump, qint64 length, qint64 fileBytes) {
  // Starts from an empty writer, so that nothing but the lump under test can bring the file near a
  // limit. When fileBytes is larger than length, the surplus lies behind the lump.
  BspWriter w;
  w.trailing = QByteArray(qsizetype(fileBytes), '\0');
  w.directory[lump] = {w.LumpOffset(16), std::int32_t(length)};  // where the trailing bytes start
  return w.Build();
}

std::vector<Rejection> Rejections() {
  std::vector<Rejection> rows;
  rows.push_back({"header", [] { return SmallMap().Build().left(135); }});
  for (int lump : {kEntities, kShaders, kModels, kVertices, kIndexes, kSurfaces}) {
    const QString word = LumpWord(lump);
    // The lambdas capture lump by value because they run long after this loop has ended. The text
    // stops at "offset" and still matches a reason that reads "negative offset or length", since
    // the test looks for a substring.
    rows.push_back({word + " lump has a negative offset", [lump] { return WithEntry(lump, -4, 0); }});
    rows.push_back({word + " lump has a negative offset or length", [lump] { return WithLength(lump, -1); }});
    rows.push_back({word + " lump lies outside", [lump] {
                      const QByteArray plain = SmallMap().Build();
                      // The entry starts 8 bytes before the end of the file and claims 200, so 192
                      // of them do not exist.
                      return WithEntry(lump, std::int32_t(plain.size()) - 8, 200);
                    }});
    // Offset plus length overflow 32 bits.
    rows.push_back({word + " lump lies outside", [lump] { return WithEntry(lump, 0x7FFFFFF0, 0x20); }});
  }
  // An empty vertex or index lump still reads one record: at the very end there is none.
  for (int lump : {kVertices, kIndexes})
    rows.push_back({LumpWord(lump) + " lump lies outside", [lump] {
                      const QByteArray plain = SmallMap().Build();
                      // The offset itself is valid and the length is 0, but one record is still
                      // due: 44 bytes for a vertex, 4 for an index. The other lumps count 0
                      // records when empty and so have no such row.
                      return WithEntry(lump, std::int32_t(plain.size()), 0);
                    }});
  const QString tooMany = QStringLiteral(" lump holds more records");
  // One record above the limit of 4081. The file really contains all the bytes, so the count is
  // the only possible reason to refuse it.
  rows.push_back({"shader" + tooMany, [] { return LargeLump(kShaders, 4082 * 72, 4082 * 72); }});
  rows.push_back({"model" + tooMany, [] { return LargeLump(kModels, 16370 * 40, 16370 * 40); }});
  // Vertex and index counts round up, so a single byte beyond the limit already makes one record
  // too many. The file holds that record in full; otherwise the entry would be refused as lying
  // outside instead.
  rows.push_back({"vertex" + tooMany, [] { return LargeLump(kVertices, 1048561LL * 44 + 1, 1048562LL * 44); }});
  rows.push_back({"index" + tooMany, [] { return LargeLump(kIndexes, 1048561LL * 4 + 1, 1048562LL * 4); }});
  rows.push_back({"surface" + tooMany, [] { return LargeLump(kSurfaces, 1048562LL * 104, 1048562LL * 104); }});
  return rows;
}

TEST_F(BspReaderTest, DirectoryCheckRejectsBeforeAnythingIsStored) {
  TBSP reused;  // holds a whole map before each refused file
  const TBSP fresh;
  for (const Rejection& r : Rejections()) {
    SCOPED_TRACE(r.what.toStdString());
    // Refills the object for each row, since the refused read of the previous row left it empty.
    // The next assertion makes sure that there is something to clear.
    ASSERT_TRUE(reused.Read(SmallMap().Build()).ok);
    ASSERT_EQ(reused.BSP_EntityList.size(), 1u);
    const QByteArray file = r.file();
    // The same bytes take three routes: the directory check alone, Read on a used object, and Load
    // through the archive. All must refuse them, and the latter two must name the same cause.
    EXPECT_FALSE(CheckBSPDirectory(file).ok);
    const BspLumpCounts read = reused.Read(file);
    EXPECT_FALSE(read.ok);
    EXPECT_TRUE(read.problem.contains(r.what)) << read.problem.toStdString();
    ExpectSameFile(reused, fresh);  // nothing of the refused file, nothing of the map before it
    auto bsp = Load(file);
    EXPECT_EQ(outcome_.status, BspOutcome::Status::Damaged);
    EXPECT_TRUE(outcome_.problem.contains(r.what)) << outcome_.problem.toStdString();
    EXPECT_EQ(bsp->BSP_EntityCount, 0);
    EXPECT_EQ(bsp->BSP_TextureCount, 0);
    EXPECT_EQ(bsp->BSP_VertexCount, 0);
    EXPECT_EQ(bsp->BSP_FaceCount, 0);
    EXPECT_EQ(bsp->BSP_Tris, 0);
    EXPECT_TRUE(bsp->BSP_Header.isEmpty());
    EXPECT_EQ(Selection.PreviewSolid, nullptr);
    EXPECT_EQ(Selection.PreviewColoured, nullptr);
    EXPECT_EQ(Selection.PreviewMarkers, nullptr);
    EXPECT_TRUE(bsp->BSP_EntityList.empty());
    EXPECT_TRUE(bsp->BSP_ShaderName.empty());
    EXPECT_TRUE(bsp->BSP_VertexX.empty());
  }
}

// The largest counts the arrays hold are read, up to their last entries, each array at its
// limit and no further; a map at every limit at once holds at most 120 MB of records.
TEST_F(BspReaderTest, DirectoryCheckAcceptsTheArrayLimits) {
  struct Row {
    int lump;
    qint64 length;
    int expected;
  };
  const Row rows[] = {
      {kShaders, 4081 * 72, 4081},        {kModels, 16369 * 40, 16369},          {kVertices, 1048561LL * 44, 1048561},
      {kIndexes, 1048561LL * 4, 1048561}, {kSurfaces, 1048561LL * 104, 1048561},
  };
  qint64 arrayBytes = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "lump " << r.lump);
    // The 64 spare bytes put the end of the lump away from the end of the file, which is why they
    // are subtracted again to find the last record.
    QByteArray file = LargeLump(r.lump, r.length, r.length + 64);
    // Mark the last record so that reading it shows.
    const qint64 last = file.size() - 64 -
                        (r.lump == kShaders    ? 72
                         : r.lump == kModels   ? 40
                         : r.lump == kVertices ? 44
                         : r.lump == kIndexes  ? 4
                                               : 104);
    // The marked byte is the first of the record, so it lands in the first field: the shader name,
    // a model's or vertex's x, the index value, or a face's shader number. As a little-endian
    // integer it reads 65, the code of 'A'.
    file[qsizetype(last)] = 'A';
    auto bsp = Load(file);
    ASSERT_TRUE(outcome_.Built()) << outcome_.problem.toStdString();
    const int n = r.expected - 1;
    switch (r.lump) {
      case kShaders:
        EXPECT_EQ(bsp->BSP_TextureCount, r.expected);
        EXPECT_EQ(bsp->BSP_ShaderName[std::size_t(n)], QStringLiteral("A"));
        // The size is compared as well as the count, to catch an array that grows beyond the
        // records it has to hold.
        EXPECT_EQ(bsp->BSP_ShaderName.size(), 4081u);
        EXPECT_EQ(bsp->BSP_ShaderContents.size(), 4081u);
        break;
      case kModels:
        EXPECT_EQ(bsp->BSP_ModelCount, r.expected);
        EXPECT_EQ(bsp->BSP_ModelMinX[std::size_t(n)], plat::ReadFloatLE("A\0\0\0"));
        for (const auto* a : {&bsp->BSP_ModelMinX, &bsp->BSP_ModelCenterZ}) EXPECT_EQ(a->size(), 16369u);
        EXPECT_EQ(bsp->BSP_ModelLastFace.size(), 16369u);
        break;
      case kVertices:
        EXPECT_EQ(bsp->BSP_VertexCount, r.expected);
        EXPECT_EQ(bsp->BSP_VertexX[std::size_t(n)], plat::ReadFloatLE("A\0\0\0"));
        for (const auto* a : {&bsp->BSP_VertexX, &bsp->BSP_VertexNZ, &bsp->BSP_VertexA}) EXPECT_EQ(a->size(), 1048561u);
        EXPECT_EQ(bsp->BSP_VertexR.size(), 1048561u);
        break;
      case kIndexes:
        EXPECT_EQ(bsp->IndexRecordCount(), r.expected);
        EXPECT_EQ(bsp->BSP_Index[std::size_t(n)], 'A');
        EXPECT_EQ(bsp->BSP_Index.size(), 1048561u);
        break;
      default:
        EXPECT_EQ(bsp->BSP_FaceCount, r.expected);
        EXPECT_EQ(bsp->BSP_FaceShader[std::size_t(n)], 'A');
        for (const auto* a : {&bsp->BSP_FaceShader, &bsp->BSP_FacePatchHeight}) EXPECT_EQ(a->size(), 1048561u);
    }
    // Each file holds one lump's records: together they are a map at every limit.
    arrayBytes += bsp->ArrayBytes();
  }
  EXPECT_LE(arrayBytes, qint64(120) << 20);
}

TEST_F(BspReaderTest, FieldsAreDecodedIntoTheArrays) {
  BspWriter w;
  // Covers names that are altered on reading: the tab is dropped, a name ends at its first '*',
  // and a name that starts with '*' becomes empty. Bytes above 0x7F are kept as Latin-1
  // characters.
  QByteArray tab = "textures/a";
  tab += '\t';
  tab += "b";
  w.AddShader("textures/base/floor", 0x10, 0x1);
  w.AddShader(tab);
  w.AddShader("textures/cut*here");
  w.AddShader("textures/\xE9t\xE9");
  w.AddShader("*starts");
  Model m;
  m.min = {1, 2, 3};
  m.max = {11, 22, 33};
  m.firstFace = 10;
  m.numFaces = 5;
  w.models.push_back(m);
  Model empty;
  empty.firstFace = 10;
  empty.numFaces = 0;
  w.models.push_back(empty);
  Vertex v0 = At(1, 2, 3);
  v0.s = 0.5f, v0.t = 0.25f, v0.lmS = 0.125f, v0.lmT = 2, v0.nx = 0, v0.ny = -1, v0.nz = 0;
  v0.r = 0, v0.g = 128, v0.b = 255, v0.a = 255;
  Vertex v1 = At(4, 5, 6);
  v1.a = 0;
  w.vertices = {v0, v1};
  w.indexes = {0, 1, 2, -7};
  Face f;
  // The two faces differ in their lightmap number only: the negative one must be stored as 0,
  // while 7 is kept.
  f.shader = 3, f.type = 2, f.firstVert = 4, f.numVerts = 9, f.firstIndex = 1, f.numIndexes = 6, f.lightmap = -1;
  f.patchWidth = 3, f.patchHeight = 5;
  Face g = f;
  g.lightmap = 7;
  w.faces = {f, g};
  auto bsp = Load(w.Build());
  ASSERT_TRUE(outcome_.Built());

  EXPECT_EQ(bsp->BSP_Header, QStringLiteral("IBSP"));
  EXPECT_EQ(bsp->BSP_Version, 47);
  EXPECT_EQ(bsp->BSP_TextureCount, 5);
  EXPECT_EQ(bsp->BSP_ShaderName[0], QStringLiteral("textures/base/floor"));
  EXPECT_EQ(bsp->BSP_ShaderFlags[0], 0x10);
  EXPECT_EQ(bsp->BSP_ShaderContents[0], 0x1);
  EXPECT_EQ(bsp->BSP_ShaderName[1], QStringLiteral("textures/ab"));
  EXPECT_EQ(bsp->BSP_ShaderName[2], QStringLiteral("textures/cut"));
  EXPECT_EQ(bsp->BSP_ShaderName[3], QString::fromLatin1("textures/\xE9t\xE9"));
  EXPECT_EQ(bsp->BSP_ShaderName[3][9].unicode(), 0xE9);
  EXPECT_EQ(bsp->BSP_ShaderName[4], QString());

  EXPECT_EQ(bsp->BSP_ModelCount, 2);
  // Model bounds change axes on reading: the file's second value goes to Z and its third to Y, so
  // a minimum of 1, 2, 3 becomes X 1, Y 3, Z 2. Vertex positions, checked further down, keep their
  // order.
  EXPECT_EQ(bsp->BSP_ModelMinX[0], 1);
  EXPECT_EQ(bsp->BSP_ModelMinY[0], 3);
  EXPECT_EQ(bsp->BSP_ModelMinZ[0], 2);
  EXPECT_EQ(bsp->BSP_ModelMaxX[0], 11);
  EXPECT_EQ(bsp->BSP_ModelMaxY[0], 33);
  EXPECT_EQ(bsp->BSP_ModelMaxZ[0], 22);
  // Size and centre are worked out after the axes are exchanged. For Y the bounds are 3 and 33,
  // giving a size of 30 and a centre of 18.
  EXPECT_EQ(bsp->BSP_ModelSizeX[0], 10);
  EXPECT_EQ(bsp->BSP_ModelSizeY[0], 30);
  EXPECT_EQ(bsp->BSP_ModelSizeZ[0], 20);
  EXPECT_EQ(bsp->BSP_ModelCenterX[0], 6);
  EXPECT_EQ(bsp->BSP_ModelCenterY[0], 18);
  EXPECT_EQ(bsp->BSP_ModelCenterZ[0], 12);
  EXPECT_EQ(bsp->BSP_ModelFirstFace[0], 10);
  // The last face is inclusive: 10 + 5 - 1 = 14. A model without faces gets 10 + 0 - 1 = 9, one
  // below its first face, which marks an empty range.
  EXPECT_EQ(bsp->BSP_ModelLastFace[0], 14);
  EXPECT_EQ(bsp->BSP_ModelLastFace[1], 9);

  EXPECT_EQ(bsp->BSP_VertexCount, 2);
  EXPECT_EQ(bsp->BSP_VertexY[0], 2);
  EXPECT_EQ(bsp->BSP_VertexZ[0], 3);
  EXPECT_EQ(bsp->BSP_VertexTexS[0], 0.5f);
  EXPECT_EQ(bsp->BSP_VertexTexT[0], 0.25f);
  EXPECT_EQ(bsp->BSP_VertexLmS[0], 0.125f);
  EXPECT_EQ(bsp->BSP_VertexLmT[0], 2.0f);
  EXPECT_EQ(bsp->BSP_VertexNY[0], -1.0f);
  EXPECT_EQ(bsp->BSP_VertexR[0], 0);
  EXPECT_EQ(bsp->BSP_VertexG[0], 128);
  EXPECT_EQ(bsp->BSP_VertexB[0], 255);
  EXPECT_EQ(bsp->BSP_VertexA[0], 1.0f);
  EXPECT_EQ(bsp->BSP_VertexA[1], 0.0f);

  EXPECT_EQ(bsp->IndexRecordCount(), 4);
  EXPECT_EQ(bsp->BSP_Index[3], -7);

  EXPECT_EQ(bsp->BSP_FaceCount, 2);
  EXPECT_EQ(bsp->BSP_FaceShader[0], 3);
  EXPECT_EQ(bsp->BSP_FaceType[0], 2);
  EXPECT_EQ(bsp->BSP_FaceFirstVert[0], 4);
  EXPECT_EQ(bsp->BSP_FaceNumVerts[0], 9);
  EXPECT_EQ(bsp->BSP_FaceFirstIndex[0], 1);
  EXPECT_EQ(bsp->BSP_FaceNumIndexes[0], 6);
  EXPECT_EQ(bsp->BSP_FaceLightmap[0], 0);
  EXPECT_EQ(bsp->BSP_FaceLightmap[1], 7);
  EXPECT_EQ(bsp->BSP_FacePatchWidth[0], 3);
  EXPECT_EQ(bsp->BSP_FacePatchHeight[0], 5);
  EXPECT_EQ(bsp->BSP_LumpOffset[kShaders], w.LumpOffset(kShaders));
  EXPECT_EQ(bsp->BSP_LumpLength[kShaders], 5 * 72);
}

TEST_F(BspReaderTest, EntryNameIsMatchedWithoutCase) {
  // The map is asked for as "oasis" while the archive entry is spelled with other capitals in
  // folder, name and extension.
  auto bsp = Load(SmallMap().Build(), QStringLiteral("oasis"), {}, QStringLiteral("MAPS/Oasis.BSP"));
  EXPECT_TRUE(outcome_.Built());
  EXPECT_EQ(bsp->BSP_Tris, 1);
}

TEST_F(BspReaderTest, MissingEntryOrClosedArchiveBuildsNothing) {
  auto bsp = Load(SmallMap().Build(), QStringLiteral("oasis"), {}, QStringLiteral("maps/other.bsp"));
  EXPECT_EQ(outcome_.status, BspOutcome::Status::NotFound);
  EXPECT_EQ(Selection.PreviewSolid, nullptr);
  EXPECT_EQ(bsp->BSP_EntityCount, 0);

  // Two further ways to have no archive, a closed reader and a null pointer, must end in the same
  // status as an absent entry.
  reader_.Close();
  auto closed = LoadOpen(QStringLiteral("oasis"));
  EXPECT_EQ(outcome_.status, BspOutcome::Status::NotFound);
  Controls.ArchiveReader = nullptr;
  auto none = LoadOpen(QStringLiteral("oasis"));
  EXPECT_EQ(outcome_.status, BspOutcome::Status::NotFound);
  EXPECT_EQ(Selection.PreviewSolid, nullptr);
}

TEST_F(BspReaderTest, EntityBlocksStartAtBraceLineFeedQuote) {
  BspWriter w = SmallMap();
  // Four opening braces but only two entities. The second block has a space after its brace, and
  // the final brace has a line feed but no quote after it, so neither starts a block.
  w.entities = EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "1 2 3"}}) +
               "{ \"classname\" \"team_CTF_bluespawn\"\n\"origin\" \"4 5 6\"\n}\n" +  // no line feed after "{"
               EntityBlock({{"classname", "team_CTF_bluespawn"}, {"origin", "7 8 9"}}) + "{\n";
  auto bsp = Load(w.Build());
  EXPECT_EQ(bsp->BSP_EntityCount, 2);
  // Two marker boxes of 36 vertices: red, then blue.
  ASSERT_NE(Selection.PreviewMarkers, nullptr);
  const plat::Surface* s = Selection.PreviewMarkers->GetSurface(1);
  ASSERT_EQ(s->CountVertices(), 72);
  EXPECT_EQ(s->VertexRed(0), 255);
  EXPECT_EQ(s->VertexBlue(36), 255);
  // Load leaves the entity list empty even though two entities were counted, whereas Read alone
  // keeps it filled.
  EXPECT_TRUE(bsp->BSP_EntityList.empty());
}

TEST_F(BspReaderTest, ReadCharAndNameHelpers) {
  TBSP bsp;
  // The length is passed explicitly because the text contains a zero byte, where a plain C string
  // would end. ReadChar turns that zero into '*', drops the control bytes 0x01 and 0x1F, and keeps
  // the space and the high bytes: 10 bytes give 8 characters.
  QByteArray bytes("ab\0c\x01\x1F d\x80\xFF", 10);
  auto stream = plat::MemoryStream(bytes);
  const QString text = bsp.ReadChar(*stream, 10);
  EXPECT_EQ(text, QString::fromLatin1("ab*c d\x80\xFF"));
  EXPECT_EQ(text.back().unicode(), 0xFF);
  EXPECT_EQ(bsp.ReadChar(*stream, 4), QString());  // the stream has ended

  EXPECT_EQ(bsp.BSP_ZERO(QStringLiteral("7"), 3), QStringLiteral("007"));
  // Padding only ever lengthens: text already wider than asked for is returned whole, not cut.
  EXPECT_EQ(bsp.BSP_ZERO(QStringLiteral("12345"), 3), QStringLiteral("12345"));

  bsp.BSP_ShaderName.resize(kBspShaderEntries);
  bsp.BSP_ShaderName[0] = QStringLiteral("a*b*c");
  // This index is itself a valid entry, so the loop in LoadTextures must include BSP_MAX_TEXTURES
  // and not stop one before it.
  bsp.BSP_ShaderName[TBSP::BSP_MAX_TEXTURES] = QStringLiteral("last**");
  bsp.BSP_ShaderName[1] = QStringLiteral("plain");
  bsp.LoadTextures();
  EXPECT_EQ(bsp.BSP_ShaderName[0], QStringLiteral("a"));
  EXPECT_EQ(bsp.BSP_ShaderName[1], QStringLiteral("plain"));
  EXPECT_EQ(bsp.BSP_ShaderName[TBSP::BSP_MAX_TEXTURES], QStringLiteral("last"));
}

// A second read into the same TBSP gives what a fresh TBSP's read gives: each array holds
// exactly the records of the file read, nothing of the map before, though the arrays keep
// their storage for the next map.
TEST_F(BspReaderTest, ASecondReadEqualsAFreshRead) {
  // Each step adds a triangle with three vertices of its own, so 400 gives 1200 vertices and 2
  // gives 6. The number also goes into the entity origin and the shader name, so leftovers of the
  // larger map would show in those as well.
  auto grid = [](int quads) {
    BspWriter w;
    w.entities = EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", QByteArray::number(quads) + " 2 3"}});
    const int s = w.AddShader("t" + QByteArray::number(quads));
    w.AddShader("other");
    for (int i = 0; i < quads; ++i) w.AddFace(s, {At(float(i), 0, 0), At(float(i) + 1, 0, 0), At(float(i), 1, 0)});
    w.AddWorldModel();
    w.AddModel(0, 1);
    return w.Build();
  };
  TBSP reused;
  ASSERT_TRUE(reused.Read(grid(400)).ok);
  EXPECT_EQ(reused.BSP_VertexX.size(), 1200u);
  const float* storage = reused.BSP_VertexX.data();
  const std::size_t capacity = reused.BSP_VertexX.capacity();
  // Uses the object between the two reads; the comparison with a fresh one must not notice it.
  reused.SplitString(QStringLiteral("a*b*c"), QLatin1Char('*'));

  ASSERT_TRUE(reused.Read(grid(2)).ok);
  TBSP fresh;
  ASSERT_TRUE(fresh.Read(grid(2)).ok);
  ExpectSameFile(reused, fresh);
  EXPECT_EQ(reused.BSP_VertexX.size(), 6u);
  EXPECT_EQ(reused.BSP_FaceShader.size(), 2u);
  // Comparing the address shows that the array was refilled in place. The old pointer is only
  // compared, never read through.
  EXPECT_EQ(reused.BSP_VertexX.data(), storage);  // the same storage serves the smaller map
  EXPECT_EQ(reused.BSP_VertexX.capacity(), capacity);

  // The meshes built from either are the same.
  ReleasePreview();
  // Read builds no scene objects, so the test supplies the pivot that both models are assembled
  // under.
  Scene.WorldPivot = plat::CreatePivot();
  const PreviewMeshes a = reused.Q3BSP_AssembleModel(Scene.WorldPivot);
  const PreviewMeshes b = fresh.Q3BSP_AssembleModel(Scene.WorldPivot);
  EXPECT_EQ(reused.BSP_Tris, 2);
  EXPECT_EQ(fresh.BSP_Tris, 2);
  EXPECT_EQ(Vertices(*a.coloured->GetSurface(1)).size(), Vertices(*b.coloured->GetSurface(1)).size());
  // One entity in the file means one marker box of 36 vertices. A second box in the reused object
  // would be the entity of the 400-triangle map.
  EXPECT_EQ(a.markers->GetSurface(1)->CountVertices(), 36);
  EXPECT_EQ(b.markers->GetSurface(1)->CountVertices(), 36);
}

}  // namespace
}  // namespace bsp_testing
