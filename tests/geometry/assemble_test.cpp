// Preview mesh assembly and the entity markers, on synthetic maps read through LoadBSP.
#include <chrono>
#include <cmath>
#include <limits>

#include "geometry/assemble.h"
#include "platform/system/clock.h"
#include "tests/geometry/geometry_fixture.h"

namespace bsp_testing {
namespace {

// Builds small BSP files in memory with BspWriter, loads them through the fixture's Load, and
// compares the preview meshes and the counts, box and offsets in TBSP with numbers worked out by
// hand. The meshes are globals shared by all loads, so expectations are read straight after the
// Load they belong to. The clock override and LoaderFrameHook are process-wide as well, which is
// why the fixture resets both after each test. Keyword colours and normals are plain functions and
// are tested without the fixture.
class AssembleTest : public GeometryTest {
 protected:
  // Tests install clock and frame lambdas that capture their own locals by reference. Both must go
  // before the next test loads a map, or they would write to variables that no longer exist.
  void TearDown() override {
    plat::SetClockOverride({});
    LoaderFrameHook = nullptr;
    GeometryTest::TearDown();
  }
};

// The normal is given in file axes and stored as it stands, neither swapped nor scaled, so a test
// can hand in lengths such as 5 or 0.
Vertex V(float x, float y, float z, float nx, float ny, float nz, float s = 0, float t = 0) {
  Vertex v = At(x, y, z);
  v.nx = nx, v.ny = ny, v.nz = nz, v.s = s, v.t = t;
  return v;
}

// Both map meshes agree surface for surface, and every normal has length 1.
void ExpectMeshesAgree() {
  ASSERT_NE(Selection.PreviewSolid, nullptr);
  ASSERT_NE(Selection.PreviewColoured, nullptr);
  ASSERT_EQ(Selection.PreviewSolid->CountSurfaces(), Selection.PreviewColoured->CountSurfaces());
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
    const plat::Surface* a = Selection.PreviewSolid->GetSurface(s);
    const plat::Surface* b = Selection.PreviewColoured->GetSurface(s);
    ASSERT_EQ(a->CountVertices(), b->CountVertices());
    ASSERT_EQ(a->CountTriangles(), b->CountTriangles());
    EXPECT_EQ(a->CountVertices(), 3 * a->CountTriangles());
    for (int v = 0; v < a->CountVertices(); ++v) {
      const plat::Vec3 n = a->VertexNormal(v);
      ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-6);
    }
  }
}

TEST_F(AssembleTest, SmallMapGivesExactMeshes) {
  BspWriter w;
  const int roof = w.AddShader("textures/town/roof_tile");
  const int sea = w.AddShader("textures/liquids/seawall");
  const int sky = w.AddShader("textures/skies/night");
  const int grey = w.AddShader("textures/Water/grey");
  // A planar quad through the index list, normal (3, 0, 4) in file axes.
  w.AddIndexedFace(roof,
                   {V(100, 50, 10, 3, 0, 4, 0, 0), V(900, 50, 10, 3, 0, 4, 1, 0), V(900, 250, 10, 3, 0, 4, 1, 1),
                    V(100, 250, 10, 3, 0, 4, 0, 1)},
                   {0, 1, 2, 0, 2, 3}, 1);
  // A soup triangle whose normals have length 0.
  w.AddFace(sea, {V(500, -100, -20, 0, 0, 0), V(600, 300, 0, 0, 0, 0), V(500, 300, 40, 0, 0, 0)}, 3);
  // Neither a patch nor an excluded face is built or widens the box.
  w.AddFace(roof, {At(5000, 5000, 5000), At(5001, 5000, 5000), At(5000, 5001, 5000)}, 2);
  w.AddFace(sky, {At(-9000, -9000, -9000), At(-9001, -9000, -9000), At(-9000, -9001, -9000)}, 1);
  w.AddFace(grey, {V(200, 0, 0, 0, 1, 0), V(300, 0, 0, 0, 1, 0), V(300, 100, 0, 0, 1, 0)}, 3);
  w.AddWorldModel();
  w.AddModel(0, 0);
  auto bsp = Load(w.Build(), QStringLiteral("small"), SelectionExcludes());
  ASSERT_TRUE(outcome_.Built());
  ExpectMeshesAgree();

  EXPECT_EQ(Selection.PreviewSolid->Parent(), Scene.WorldPivot);
  EXPECT_EQ(Selection.PreviewColoured->Parent(), Scene.WorldPivot);
  EXPECT_EQ(Selection.PreviewMarkers->Parent(), Scene.WorldPivot);
  EXPECT_EQ(Selection.PreviewSolid->Fx(), 17);
  EXPECT_EQ(Selection.PreviewColoured->Fx(), 18);
  EXPECT_EQ(Selection.PreviewMarkers->Fx(), 19);

  EXPECT_EQ(bsp->BSP_Tris, 4);
  EXPECT_EQ(bsp->BSP_Vert, 12);
  EXPECT_EQ(bsp->BSP_MinX, 0);
  EXPECT_EQ(bsp->BSP_MaxX, 900);
  EXPECT_EQ(bsp->BSP_MinY, -100);
  EXPECT_EQ(bsp->BSP_MaxY, 300);
  EXPECT_EQ(bsp->BSP_MinZ, -20);
  EXPECT_EQ(bsp->BSP_MaxZ, 40);
  EXPECT_EQ(bsp->BSP_X1, 0);
  EXPECT_EQ(bsp->BSP_X2, 900);
  EXPECT_EQ(bsp->BSP_MapSizeX, 900);
  EXPECT_EQ(bsp->BSP_OffX, -450);
  EXPECT_EQ(bsp->BSP_MapSizeY, 400);
  EXPECT_EQ(bsp->BSP_OffZ, -100);
  EXPECT_EQ(bsp->BSP_Z1, -20);
  EXPECT_EQ(bsp->BSP_Z2, 40);
  EXPECT_EQ(bsp->BSP_MapSizeZ, 60);

  const plat::Vec3 p = Selection.PreviewSolid->Position();
  EXPECT_EQ(p.x, -450);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.z, -100);
  EXPECT_EQ(Selection.PreviewColoured->Position().z, -100);
  EXPECT_EQ(Selection.PreviewMarkers->Position().x, 0);

  ASSERT_EQ(Selection.PreviewSolid->CountSurfaces(), 1);
  const plat::Surface& solid = *Selection.PreviewSolid->GetSurface(1);
  const plat::Surface& coloured = *Selection.PreviewColoured->GetSurface(1);
  struct Expected {
    float x, y, z, u, v, nx, ny, nz;
    int r, g, b;
  };
  // Scene axes: (file x, file z, file y); normals alike.
  const Expected expected[] = {
      {100, 10, 50, 0, 0, 0.6f, 0.8f, 0, 128, 0, 0},  {900, 10, 50, 1, 0, 0.6f, 0.8f, 0, 128, 0, 0},
      {900, 10, 250, 1, 1, 0.6f, 0.8f, 0, 128, 0, 0}, {100, 10, 50, 0, 0, 0.6f, 0.8f, 0, 128, 0, 0},
      {900, 10, 250, 1, 1, 0.6f, 0.8f, 0, 128, 0, 0}, {100, 10, 250, 0, 1, 0.6f, 0.8f, 0, 128, 0, 0},
      {500, -20, -100, 0, 0, 0, 1, 0, 0, 64, 128},    {600, 0, 300, 0, 0, 0, 1, 0, 0, 64, 128},
      {500, 40, 300, 0, 0, 0, 1, 0, 0, 64, 128},      {200, 0, 0, 0, 0, 0, 0, 1, 128, 128, 128},
      {300, 0, 0, 0, 0, 0, 0, 1, 128, 128, 128},      {300, 0, 100, 0, 0, 0, 0, 1, 128, 128, 128},
  };
  const auto sv = Vertices(solid);
  const auto cv = Vertices(coloured);
  ASSERT_EQ(sv.size(), 12u);
  for (std::size_t i = 0; i < sv.size(); ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    for (const MeshVertex* m : {&sv[i], &cv[i]}) {
      EXPECT_EQ(m->pos.x, e.x);
      EXPECT_EQ(m->pos.y, e.y);
      EXPECT_EQ(m->pos.z, e.z);
      EXPECT_EQ(m->u, e.u);
      EXPECT_EQ(m->v, e.v);
      EXPECT_FLOAT_EQ(m->normal.x, e.nx);
      EXPECT_FLOAT_EQ(m->normal.y, e.ny);
      EXPECT_FLOAT_EQ(m->normal.z, e.nz);
    }
    EXPECT_FLOAT_EQ(cv[i].r, e.r);
    EXPECT_FLOAT_EQ(cv[i].g, e.g);
    EXPECT_FLOAT_EQ(cv[i].b, e.b);
    EXPECT_EQ(cv[i].a, 1.0f);
  }
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(solid.TriangleVertex(t, c), 3 * t + c);
      EXPECT_EQ(coloured.TriangleVertex(t, c), 3 * t + c);
    }
  EXPECT_EQ(Selection.PreviewMarkers->CountSurfaces(), 1);
  EXPECT_EQ(Selection.PreviewMarkers->GetSurface(1)->CountVertices(), 0);
}

TEST(ShaderColour, KeywordsInOrderCaseCounts) {
  struct Row {
    const char* name;
    std::array<int, 3> colour;
  };
  // Names with two keywords fix the precedence: "roof" beats both "tree" and "sand", and "road"
  // beats "water", wherever the words stand in the name. Names without a lower-case match, such as
  // "SEA", get 128 in each channel.
  const Row rows[] = {
      {"textures/base/floor", {128, 128, 128}},
      {"textures/terrain/a", {128, 96, 64}},
      {"textures/x/sand", {128, 96, 64}},
      {"cliff_face", {128, 96, 64}},
      {"rock_moss", {128, 96, 64}},
      {"textures/water/x", {0, 64, 128}},
      {"river_bed", {0, 64, 128}},
      {"textures/city/seawall", {0, 64, 128}},
      {"palmtree", {64, 128, 64}},
      {"roof_tiles", {128, 0, 0}},
      {"road_dirt", {0, 0, 0}},
      {"textures/Water/x", {128, 128, 128}},
      {"water_road", {0, 0, 0}},
      {"tree_roof", {128, 0, 0}},
      {"roof_sand", {128, 0, 0}},
      {"SEA", {128, 128, 128}},
  };
  for (const Row& r : rows) EXPECT_EQ(ShaderKeywordColour(QString::fromLatin1(r.name)), r.colour) << r.name;
}

// One good triangle beside faces whose shader names hold an exclude word somewhere.
TEST_F(AssembleTest, ExcludeWordsAnywhereInTheName) {
  const char* excluded[] = {"textures/skies/x", "textures/common/caulk", "textures/x/bigsky_1",
                            "textures/haze",    "textures/siwa_water/a", "textures/sunset",
                            "clouds",           "textures/wolken/b"};
  for (const char* name : excluded) {
    BspWriter w;
    const int good = w.AddShader("textures/base/floor");
    const int bad = w.AddShader(name);
    w.AddFace(good, {At(0, 0, 0), At(10, 0, 0), At(0, 10, 0)});
    // This face is far larger than the good one. Were it built, or only measured, MinX would drop
    // to -500 and MaxZ rise to 1000.
    w.AddFace(bad, {At(-500, -500, -500), At(500, 500, 500), At(0, 0, 1000)});
    w.AddWorldModel();
    auto bsp = Load(w.Build(), QStringLiteral("x"), SelectionExcludes());
    SCOPED_TRACE(name);
    EXPECT_EQ(bsp->BSP_Tris, 1);
    EXPECT_EQ(bsp->BSP_MinX, 0);
    EXPECT_EQ(bsp->BSP_MaxZ, 0);
  }
  // Without exclude words nothing is skipped.
  BspWriter w;
  // Load without a list of words builds the same sky name that was refused above.
  w.AddFace(w.AddShader("textures/skies/x"), {At(0, 0, 0), At(10, 0, 0), At(0, 10, 0)});
  w.AddWorldModel();
  EXPECT_EQ(Load(w.Build())->BSP_Tris, 1);
}

TEST_F(AssembleTest, BoundsSizesAndOffsets) {
  struct Row {
    float lo, hi;
    int x1, x2, size, off;
  };
  // Row 1 grows to take in 0. Row 2 cuts fractions towards zero: -100.7 becomes -100 and 300.2
  // becomes 300, so the offset is -(200 / 2) = -100. In row 3 the ends add up to -1, and half of
  // that is cut to 0. Row 4 mirrors row 1, with 0 as the upper end.
  const Row rows[] = {
      {100, 900, 0, 900, 900, -450},
      {-100.7f, 300.2f, -100, 300, 400, -100},
      {-101, 100, -101, 100, 201, 0},
      {-900, -100, -900, 0, 900, 450},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lo);
    BspWriter w;
    // x and file y both span lo..hi; the height spans lo..hi too.
    w.AddFace(w.AddShader("t"), {At(r.lo, r.lo, r.lo), At(r.hi, r.lo, r.hi), At(r.lo, r.hi, r.lo)});
    w.AddWorldModel();
    auto bsp = Load(w.Build());
    EXPECT_EQ(bsp->BSP_X1, r.x1);
    EXPECT_EQ(bsp->BSP_X2, r.x2);
    EXPECT_EQ(bsp->BSP_MapSizeX, r.size);
    EXPECT_EQ(bsp->BSP_OffX, r.off);
    EXPECT_EQ(bsp->BSP_Y1, r.x1);
    EXPECT_EQ(bsp->BSP_Y2, r.x2);
    // File y gives MapSizeY but OffZ, since it runs along scene z. The height has a size and no
    // offset.
    EXPECT_EQ(bsp->BSP_MapSizeY, r.size);
    EXPECT_EQ(bsp->BSP_OffZ, r.off);
    EXPECT_EQ(bsp->BSP_Z1, r.x1);
    EXPECT_EQ(bsp->BSP_Z2, r.x2);
    EXPECT_EQ(bsp->BSP_MapSizeZ, r.size);
    EXPECT_LE(bsp->BSP_MinX, 0);
    EXPECT_GE(bsp->BSP_MaxX, 0);
  }
}

TEST_F(AssembleTest, ModelsWalkTheirFaceRanges) {
  BspWriter w;
  const int s = w.AddShader("t");
  for (int i = 0; i < 4; ++i) w.AddFace(s, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
  w.AddModel(0, 1);  // face 0
  w.AddModel(1, 0);  // nothing
  w.AddModel(2, 2);  // faces 2 and 3; face 1 is in no model
  auto bsp = Load(w.Build());
  // One face from the first model and two from the third. Being in the file is not enough: a face
  // is built only if a model's range names it.
  EXPECT_EQ(bsp->BSP_Tris, 3);
}

TEST_F(AssembleTest, MapWithoutBuildableFaces) {
  BspWriter w;
  w.entities = EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "10 20 30"}});
  w.AddFace(w.AddShader("t"), {At(50, 50, 50), At(60, 50, 50), At(50, 60, 50)}, 2);
  w.AddWorldModel();
  auto bsp = Load(w.Build());
  ExpectMeshesAgree();
  EXPECT_EQ(Selection.PreviewSolid->CountSurfaces(), 1);
  EXPECT_EQ(Selection.PreviewSolid->GetSurface(1)->CountVertices(), 0);
  EXPECT_EQ(bsp->BSP_Tris, 0);
  EXPECT_EQ(bsp->BSP_Vert, 0);
  EXPECT_EQ(bsp->BSP_MaxX, 0);
  EXPECT_EQ(bsp->BSP_MapSizeX, 0);
  EXPECT_EQ(bsp->BSP_OffX, 0);
  EXPECT_EQ(bsp->BSP_OffZ, 0);
  // The marker pass still runs: the box stands at the entity's own origin.
  const plat::Surface* m = Selection.PreviewMarkers->GetSurface(1);
  ASSERT_EQ(m->CountVertices(), 36);
  float lo = 1e9f, hi = -1e9f;
  for (int v = 0; v < 36; ++v) lo = std::min(lo, m->VertexCoords(v).x), hi = std::max(hi, m->VertexCoords(v).x);
  EXPECT_FLOAT_EQ(lo, 10 - 36);
  EXPECT_FLOAT_EQ(hi, 10 + 36);
}

// All corners lie on one point, since the split tests need only vertex counts. Triangles without
// area are still built, so they count in full. The corner count has to be a multiple of three to
// give whole triangles.
std::vector<Vertex> Soup(int corners, float x = 0) {
  std::vector<Vertex> v(std::size_t(corners), At(x, 0, 0));
  return v;
}

// Vertex counts of the solid mesh's surfaces after faces of the given corner counts.
std::vector<int> SurfaceSizes() {
  std::vector<int> out;
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s)
    out.push_back(Selection.PreviewSolid->GetSurface(s)->CountVertices());
  return out;
}

// Two limits work together: a surface that holds more than 65,000 vertices takes no further face,
// and a face that would carry a surface past 65,536 starts a new one. 64,998 + 537 = 65,535 still
// fits, while 64,998 + 540 = 65,538 does not.
TEST_F(AssembleTest, SurfaceSplitAt65000Vertices) {
  struct Row {
    std::vector<int> faces;  // corners per face; a negative count is an excluded face of that size
    std::vector<int> surfaces;
  };
  const Row rows[] = {
      // 64,998 held: the next face still joins (65,001); then the surface is full.
      {{64998, 3, 3}, {65001, 3}},
      // No face may take a surface past 65,536 vertices while it holds any.
      {{64998, 537}, {65535}},
      {{64998, 540}, {64998, 540}},
      // An excluded face still makes the split test, leaving the last surface empty.
      {{65001, -3}, {65001, 0}},
      // A face larger than 65,536 vertices on its own keeps a surface to itself, whole.
      {{3, 65538, 3}, {3, 65538, 3}},
  };
  for (const Row& r : rows) {
    BspWriter w;
    const int good = w.AddShader("t");
    const int sky = w.AddShader("sky");
    // The sign picks the shader and the absolute value the size, so -3 is a three-corner face with
    // the excluded name.
    for (int n : r.faces) w.AddFace(n < 0 ? sky : good, Soup(std::abs(n)));
    w.AddWorldModel();
    auto bsp = Load(w.Build(), QStringLiteral("split"), {QStringLiteral("sky")});
    EXPECT_EQ(SurfaceSizes(), r.surfaces) << testing::PrintToString(r.faces);
    ExpectMeshesAgree();
    int total = 0;
    for (int n : r.surfaces) total += n;
    EXPECT_EQ(bsp->BSP_Vert, total);
    EXPECT_EQ(bsp->BSP_Tris, total / 3);
  }
  // The edges of the rule: exactly 65,000 held still accepts a face and 65,001 does not. An empty
  // surface accepts a face of any size, as otherwise a huge face would find no place at all.
  EXPECT_FALSE(FaceStartsNewSurface(65000, 3));
  EXPECT_TRUE(FaceStartsNewSurface(65001, 3));
  EXPECT_FALSE(FaceStartsNewSurface(0, 90000));
}

TEST_F(AssembleTest, DamagedFacesContributeNothing) {
  struct Row {
    const char* what;
    // The writer is passed along with the face because some faults sit in the index and vertex
    // lists that all faces share.
    std::function<void(BspWriter&, Face&)> damage;
  };
  // The extreme values catch range checks that add in 32 bits: 2147483647 + 3 would wrap to a
  // negative number and look like a range inside the list.
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  const Row rows[] = {
      {"negative shader", [](BspWriter&, Face& f) { f.shader = -1; }},
      {"shader past this file's records", [](BspWriter& w, Face& f) { f.shader = int(w.shaders.size()); }},
      {"shader past the arrays", [big](BspWriter&, Face& f) { f.shader = big; }},
      {"negative first index", [](BspWriter&, Face& f) { f.firstIndex = -3; }},
      {"negative index count", [](BspWriter&, Face& f) { f.numIndexes = -3; }},
      {"index range past the list", [](BspWriter& w, Face& f) { f.firstIndex = int(w.indexes.size()) - 2; }},
      {"huge first index", [big](BspWriter&, Face& f) { f.firstIndex = big; }},
      {"huge index count", [big](BspWriter&, Face& f) { f.numIndexes = big - 2; }},
      {"index count not a multiple of three", [](BspWriter&, Face& f) { f.numIndexes = 4; }},
      {"two indexes", [](BspWriter&, Face& f) { f.numIndexes = 2; }},
      {"negative first vertex", [](BspWriter&, Face& f) { f.firstVert = -1; }},
      {"first vertex past the records", [](BspWriter& w, Face& f) { f.firstVert = int(w.vertices.size()); }},
      {"huge first vertex", [big](BspWriter&, Face& f) { f.firstVert = big; }},
      {"most negative first vertex", [small](BspWriter&, Face& f) { f.firstVert = small; }},
      {"index value past the records", [](BspWriter& w, Face& f) { w.indexes[std::size_t(f.firstIndex) + 1] = 1000; }},
      {"most negative index value", [small](BspWriter& w, Face& f) { w.indexes[std::size_t(f.firstIndex)] = small; }},
      {"not-a-number corner",
       [](BspWriter& w, Face& f) { w.vertices[std::size_t(f.firstVert)].y = std::numeric_limits<float>::quiet_NaN(); }},
      {"infinite corner",
       [](BspWriter& w, Face& f) {
         // Only the third corner is bad, yet the whole face must go: one infinite value would ruin
         // the box for the entire map.
         w.vertices[std::size_t(f.firstVert) + 2].z = -std::numeric_limits<float>::infinity();
       }},
      {"unknown face type", [](BspWriter&, Face& f) { f.type = 7; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    BspWriter w;
    const int s = w.AddShader("t");
    w.AddFace(s, {At(0, 0, 0), At(10, 0, 0), At(0, 10, 0)});
    w.AddFace(s, {At(500, 500, 500), At(600, 500, 500), At(500, 600, 500)});
    w.AddFace(s, {At(-1, -1, 0), At(-2, -1, 0), At(-1, -2, 0)});
    // Damage comes after all three faces are added, so list sizes are final: a first index of size
    // - 2 leaves two entries where three are needed. It must also come before Build, which writes
    // the lists out.
    r.damage(w, w.faces[1]);
    w.AddWorldModel();
    auto bsp = Load(w.Build());
    ASSERT_TRUE(outcome_.Built());
    // The faces on both sides of the damaged one survive, so the loader skips a bad face instead
    // of stopping there or refusing the file.
    EXPECT_EQ(bsp->BSP_Tris, 2);
    EXPECT_EQ(bsp->BSP_MaxX, 10);  // the damaged face does not widen the box
    ExpectMeshesAgree();
  }
}

TEST_F(AssembleTest, DamagedModelRangesStayInsideTheFile) {
  struct Row {
    std::int32_t first, count;
    int tris;
  };
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  // Each range is cut to the three faces 0 to 2. First -5 with count 7 covers -5 to 1, leaving
  // faces 0 and 1. The lowest first value plus the highest count ends below 0 and leaves none.
  // First 2 with a million faces leaves face 2 alone.
  const Row rows[] = {{-5, 7, 2}, {0, big, 3},     {big, big, 0},   {small, -1, 0},
                      {1, -5, 0}, {small, big, 0}, {2, 1000000, 1}, {3, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.first << " " << r.count);
    BspWriter w;
    const int s = w.AddShader("t");
    for (int i = 0; i < 3; ++i) w.AddFace(s, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
    w.AddModel(r.first, r.count);
    EXPECT_EQ(Load(w.Build())->BSP_Tris, r.tris);
  }
}

// A TBSP that read a larger map before: faces of the smaller map that point where only the
// larger one had records build nothing.
TEST_F(AssembleTest, OlderMapsRecordsAreNotUsed) {
  BspWriter big;
  const int s = big.AddShader("t");
  for (int i = 0; i < 50; ++i) big.AddFace(s, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
  big.AddWorldModel();
  EXPECT_EQ(Load(big.Build())->BSP_Tris, 50);

  BspWriter small;
  small.AddShader("t");
  small.AddFace(0, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
  Face stale = small.faces[0];
  stale.firstIndex = 30;  // inside the old map's index list, outside this one's
  stale.firstVert = 30;
  small.faces.push_back(stale);
  small.AddModel(0, 10);  // faces 2 to 9 exist only in the old map
  EXPECT_EQ(Load(small.Build())->BSP_Tris, 1);

  TBSP reused;
  ASSERT_TRUE(reused.Read(big.Build()).ok);
  ASSERT_TRUE(reused.Read(small.Build()).ok);
  ReleasePreview();
  Scene.WorldPivot = plat::CreatePivot();
  reused.Q3BSP_AssembleModel(Scene.WorldPivot);
  EXPECT_EQ(reused.BSP_Tris, 1);
}

TEST_F(AssembleTest, LoaderFramesAtMostEvery10Ms) {
  BspWriter w;
  const int s = w.AddShader("t");
  // Patches and buildable faces alternate, to show that frames are also drawn while faces are
  // being skipped.
  for (int i = 0; i < 20; ++i) w.AddFace(s, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, i % 2 ? 2 : 3);
  w.AddWorldModel();
  const QByteArray file = w.Build();
  int frames = 0;
  LoaderFrameHook = [&] { ++frames; };

  // With no time passing, the 10 ms are never reached and no frame is drawn.
  plat::SetClockOverride([] { return 5000; });  // time stands still
  Load(file);
  EXPECT_EQ(frames, 0);

  int now = 0;
  plat::SetClockOverride([&] { return now += 100; });  // every reading 100 ms later
  frames = 0;
  Load(file);
  EXPECT_EQ(frames, 20);  // one per face, patches included

  now = 0;
  // At 3 ms a reading, several readings must pass before a frame is due. The exact count depends
  // on how often the loader reads the clock, so only the range is checked.
  plat::SetClockOverride([&] { return now += 3; });
  frames = 0;
  Load(file);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 20);
}

// A loader frame that itself takes 20 ms: the 10 ms between frames count from the end of the
// previous frame, so the build between frames goes on and the selection stays bounded. The
// clock moves 1 ms per reading and 20 ms per frame; had the 10 ms counted from before the
// frame, every face would draw one (300 frames, 6 s of real frames).
TEST_F(AssembleTest, SlowLoaderFramesDoNotDrawOnEveryFace) {
  BspWriter w;
  const int s = w.AddShader("t");
  constexpr int kFaces = 300;
  for (int i = 0; i < kFaces; ++i) w.AddFace(s, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)});
  w.AddWorldModel();
  const QByteArray file = w.Build();
  int now = 0, frames = 0;
  plat::SetClockOverride([&] { return now += 1; });
  LoaderFrameHook = [&] {
    ++frames;
    // The delay costs real time, which the overridden clock does not see, so the frame's 20 ms are
    // added to it by hand.
    plat::Delay(20);
    now += 20;
  };
  // Real time is measured with the standard clock, as the platform clock is overridden here.
  const auto start = std::chrono::steady_clock::now();
  auto bsp = Load(file);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(bsp->BSP_Tris, kFaces);
  EXPECT_GT(frames, 0);
  // At most 60 frames of 20 ms come to 1.2 s, well inside the 3 s allowed below.
  EXPECT_LE(frames, kFaces / 5);
  EXPECT_LT(took, std::chrono::seconds(3));
}

// Models whose face ranges overlap: each face is built once, where the first model naming it
// puts it, and the work stays within what the file holds.
TEST_F(AssembleTest, OverlappingModelsBuildEachFaceOnce) {
  {
    BspWriter w;
    const int s = w.AddShader("t");
    for (int i = 0; i < 4; ++i) w.AddFace(s, {At(float(i), 0, 0), At(float(i), 1, 0), At(float(i), 0, 1)});
    w.AddModel(2, 2);  // faces 2 and 3 first
    w.AddModel(0, 4);  // then 0 and 1; 2 and 3 again are passed over
    w.AddModel(1, 1);
    auto bsp = Load(w.Build());
    ExpectMeshesAgree();
    EXPECT_EQ(bsp->BSP_Tris, 4);
    const plat::Surface* solid = Selection.PreviewSolid->GetSurface(1);
    const float order[] = {2, 3, 0, 1};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(solid->VertexCoords(3 * f).x, order[f]) << f;
  }

  // 16,368 models over the same 2,000 faces: the preview of the 2,000 faces, once.
  {
    BspWriter w;
    const int s = w.AddShader("t");
    for (int i = 0; i < 2000; ++i) w.AddFace(s, {At(float(i), 0, 0), At(float(i), 1, 0), At(float(i), 0, 1)});
    for (int m = 0; m < 16368; ++m) w.AddModel(0, 2000);
    const auto start = std::chrono::steady_clock::now();
    auto bsp = Load(w.Build());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ExpectMeshesAgree();
    EXPECT_EQ(bsp->BSP_ModelCount, 16368);
    EXPECT_EQ(bsp->BSP_Tris, 2000);
    EXPECT_EQ(TotalVertices(Selection.PreviewColoured), 6000);
  }

  // And over 300,000 faces that build nothing (patches): each is looked at once, not once
  // per model (which would be 4.9 billion visits).
  {
    BspWriter w;
    w.AddShader("t");
    Face patch;
    patch.type = 2;
    w.faces.assign(300000, patch);
    for (int m = 0; m < 16368; ++m) w.AddModel(0, 300000);
    int frames = 0;
    LoaderFrameHook = [&] { ++frames; };
    int now = 0;
    plat::SetClockOverride([&] { return now += 100; });  // a frame on every face looked at
    const auto start = std::chrono::steady_clock::now();
    auto bsp = Load(w.Build());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(bsp->BSP_Tris, 0);
    EXPECT_EQ(frames, 300000);
  }
}

// The bytes of every surface of a mesh: its vertices and its triangles' corners.
std::vector<QByteArray> SurfaceBytes(const plat::Mesh* m) {
  std::vector<QByteArray> out;
  for (int s = 1; s <= m->CountSurfaces(); ++s) {
    const plat::Surface* surface = m->GetSurface(s);
    out.emplace_back(reinterpret_cast<const char*>(surface->Vertices().data()),
                     qsizetype(surface->Vertices().size() * sizeof(plat::Surface::Vertex)));
    out.emplace_back(reinterpret_cast<const char*>(surface->Indices().data()),
                     qsizetype(surface->Indices().size() * sizeof(std::uint32_t)));
  }
  return out;
}

// What the assembly wrote into a TBSP, to the bit.
std::vector<std::uint32_t> BuildFigures(const TBSP& b) {
  const std::vector<float> box{b.BSP_MinX, b.BSP_MinY, b.BSP_MinZ, b.BSP_MaxX, b.BSP_MaxY, b.BSP_MaxZ};
  std::vector<std::uint32_t> out = Bits(box);
  for (int v : {b.BSP_Tris, b.BSP_Vert, b.BSP_X1, b.BSP_X2, b.BSP_Y1, b.BSP_Y2, b.BSP_Z1, b.BSP_Z2, b.BSP_MapSizeX,
                b.BSP_MapSizeY, b.BSP_MapSizeZ, b.BSP_OffX, b.BSP_OffZ})
    out.push_back(std::uint32_t(v));
  return out;
}

// The four-lane and the scalar paths of the vertex reader and of the face loop, on the same
// files: every record, every mesh vertex and the box the same to the bit. The files hold 1 to 9
// vertex records (groups of four and what is left over), corners at -0.0, at infinities and
// NaN, corners past the records, and normals of length 0, infinite or NaN, and -0.0.
TEST_F(AssembleTest, FourLaneAndScalarPathsAgreeToTheBit) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {-0.0f, 0.0f, 1.5f, -3.25f, inf, -inf, nan, 1e-40f, -7e30f};
  for (int records = 1; records <= 9; ++records) {
    SCOPED_TRACE(records);
    BspWriter w;
    w.entities = EntityBlock({{"classname", "team_CTF_bluespawn"}, {"origin", "-0.0 5 9"}});
    const int grey = w.AddShader("textures/base/floor");
    const int sea = w.AddShader("textures/sea/x");
    for (int i = 0; i < records; ++i) {
      const auto k = std::size_t(i);
      Vertex v = V(float(i) * 10 - 20, -float(i), float(i % 3) - 1, specials[k], specials[(k + 3) % 9],
                   specials[(k + 5) % 9], float(i) / 4, -0.0f);
      if (i % 4 == 1) v.x = -0.0f, v.z = -0.0f;
      v.lmS = specials[(k + 1) % 9], v.lmT = specials[(k + 7) % 9];
      v.r = std::uint8_t(i * 31), v.g = std::uint8_t(255 - i), v.b = std::uint8_t(i * 7), v.a = std::uint8_t(i * 29);
      w.vertices.push_back(v);
    }
    const auto n = std::int32_t(records);
    auto face = [&](int shader, std::vector<std::int32_t> indexes, std::int32_t firstVert = 0, int type = 1) {
      Face f;
      f.shader = shader, f.type = type, f.firstVert = firstVert, f.numVerts = n;
      f.firstIndex = std::int32_t(w.indexes.size()), f.numIndexes = std::int32_t(indexes.size());
      w.indexes.insert(w.indexes.end(), indexes.begin(), indexes.end());
      w.faces.push_back(f);
    };
    // Every corner of the file, in threes, vertex 0 filling up the last triangle.
    std::vector<std::int32_t> all;
    all.reserve(std::size_t(n) + 2);
    for (std::int32_t i = 0; i < n; ++i) all.push_back(i);
    while (all.size() % 3 != 0) all.push_back(0);
    face(grey, all);
    face(sea, {n - 1, 0, n / 2, 0, 0, 0}, 0, 3);
    face(grey, {0, 1, n}, 0);              // a corner one past the records
    face(grey, {0, 0, 0}, -1);             // a first vertex before the records
    face(sea, {0, 0, 0, 0, 0, 1}, n - 1);  // the second triangle past the records
    w.AddWorldModel();
    // The same faces once more with corners at infinities and NaN.
    BspWriter odd = w;
    odd.vertices[0].y = -inf;
    odd.vertices[std::size_t(n - 1)].z = nan;
    odd.vertices[std::size_t(n / 2)].x = inf;

    for (const BspWriter* file : {&w, &odd}) {
      const QByteArray bytes = file->Build();
      TBSP scalar, lanes;
      ASSERT_TRUE(scalar.Read(bytes, SimdPath::Scalar).ok);
      ASSERT_TRUE(lanes.Read(bytes, SimdPath::Sse2).ok);
      ASSERT_EQ(scalar.BSP_VertexCount, records);
      ExpectSameFile(scalar, lanes);
      EXPECT_EQ(Bits(scalar.BSP_VertexNX)[0], Bits(std::vector<float>{specials[0]})[0]);  // -0.0 kept as read

      ReleasePreview();
      Scene.WorldPivot = plat::CreatePivot();
      const PreviewMeshes a = scalar.Q3BSP_AssembleModel(Scene.WorldPivot, SimdPath::Scalar);
      const PreviewMeshes b = lanes.Q3BSP_AssembleModel(Scene.WorldPivot, SimdPath::Sse2);
      if (file == &w) {
        EXPECT_GT(scalar.BSP_Tris, 0);
      }
      EXPECT_EQ(BuildFigures(scalar), BuildFigures(lanes));
      EXPECT_EQ(SurfaceBytes(a.solid), SurfaceBytes(b.solid));
      EXPECT_EQ(SurfaceBytes(a.coloured), SurfaceBytes(b.coloured));
      EXPECT_EQ(SurfaceBytes(a.markers), SurfaceBytes(b.markers));
    }
  }
}

TEST(PreviewNormal, UnitLengthOrStraightUp) {
  // Besides scaling to length 1, the function swaps file y and z: (3, 0, 4) over its length 5
  // gives (0.6, 0.8, 0).
  const plat::Vec3 n = PreviewNormal(3, 0, 4);
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.y, 0.8f);
  EXPECT_FLOAT_EQ(n.z, 0.0f);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Inputs that cannot simply be divided by their length: zero, infinite, not a number, and 1e-30,
  // whose square is too small for a float. Only the length of the result is checked here, not its
  // direction.
  for (auto [x, y, z] : {std::array<float, 3>{0, 0, 0}, {inf, 0, 0}, {nan, 1, 0}, {1e-30f, 0, 0}}) {
    const plat::Vec3 u = PreviewNormal(x, y, z);
    const double len = std::sqrt(double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z);
    EXPECT_NEAR(len, 1.0, 1e-6) << x << " " << y << " " << z;
  }
  const plat::Vec3 up = PreviewNormal(0, 0, 0);
  EXPECT_EQ(up.y, 1.0f);
}

// --- markers ---

struct Box {
  // The corners are in scene axes, with the map offsets already included.
  plat::Vec3 lo, hi;
  float r, g, b;
};

std::vector<Box> MarkerBoxes() {
  std::vector<Box> boxes;
  for (int s = 1; s <= Selection.PreviewMarkers->CountSurfaces(); ++s) {
    const plat::Surface* m = Selection.PreviewMarkers->GetSurface(s);
    EXPECT_EQ(m->CountVertices() % 36, 0);
    for (int first = 0; first + 36 <= m->CountVertices(); first += 36) {
      Box b{
          {1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}, m->VertexRed(first), m->VertexGreen(first), m->VertexBlue(first)};
      for (int v = first; v < first + 36; ++v) {
        const plat::Vec3 p = m->VertexCoords(v);
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        EXPECT_EQ(m->VertexRed(v), b.r);
        EXPECT_EQ(m->VertexAlpha(v), 1.0f);
      }
      boxes.push_back(b);
    }
  }
  return boxes;
}

void ExpectBox(const Box& b, plat::Vec3 lo, plat::Vec3 hi, std::array<int, 3> colour) {
  EXPECT_FLOAT_EQ(b.lo.x, lo.x);
  EXPECT_FLOAT_EQ(b.lo.y, lo.y);
  EXPECT_FLOAT_EQ(b.lo.z, lo.z);
  EXPECT_FLOAT_EQ(b.hi.x, hi.x);
  EXPECT_FLOAT_EQ(b.hi.y, hi.y);
  EXPECT_FLOAT_EQ(b.hi.z, hi.z);
  EXPECT_FLOAT_EQ(b.r, colour[0]);
  EXPECT_FLOAT_EQ(b.g, colour[1]);
  EXPECT_FLOAT_EQ(b.b, colour[2]);
}

TEST_F(AssembleTest, MarkerBoxesForListedClasses) {
  BspWriter w;
  // Corners from x 0 to 100 and file y -80 to 20: OffX -50, OffZ 30.
  w.AddFace(w.AddShader("t"), {At(0, -80, 0), At(100, -80, 0), At(0, 20, 0)});
  w.AddWorldModel();
  w.entities = EntityBlock({{"classname", "worldspawn"}}) +
               EntityBlock({{"classname", "team_WOLF_checkpoint"}, {"origin", "100 200 0"}, {"angle", "45"}}) +
               EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", "0 0 64"}, {"modelscale", "4"}}) +
               EntityBlock({{"classname", "team_ctf_redspawn"}, {"origin", "5 5 5"}}) +
               EntityBlock({{"classname", "misc_cabinet_health"}}) +
               EntityBlock({{"classname", "team_CTF_bluespawn"}, {"origin", "0 0 0"}}) +
               EntityBlock({{"classname", "info_train_spline_main"}, {"origin", "1 2 3"}}) +
               EntityBlock({{"classname", "info_train_spline_control"}, {"origin", "1 2 3"}}) +
               EntityBlock({{"classname", "team_WOLF_objective"}, {"origin", "-10 -20 -30"}});
  auto bsp = Load(w.Build());
  ASSERT_NE(Selection.PreviewMarkers, nullptr);
  ASSERT_EQ(bsp->BSP_OffX, -50);
  ASSERT_EQ(bsp->BSP_OffZ, 30);
  EXPECT_EQ(bsp->BSP_EntityCount, 9);
  EXPECT_TRUE(bsp->BSP_EntityList.empty());
  ASSERT_EQ(Selection.PreviewMarkers->CountSurfaces(), 1);
  // 6 marked entities, one of them a checkpoint: 12 x 7 triangles.
  EXPECT_EQ(Selection.PreviewMarkers->GetSurface(1)->CountTriangles(), 12 * 7);
  const std::vector<Box> boxes = MarkerBoxes();
  ASSERT_EQ(boxes.size(), 7u);
  const std::array<int, 3> magenta{255, 0, 255}, yellow{255, 255, 0};
  ExpectBox(boxes[0], {42, 0, 222}, {58, 512, 238}, magenta);   // checkpoint pole
  ExpectBox(boxes[1], {42, 384, 38}, {58, 512, 230}, magenta);  // checkpoint flag
  ExpectBox(boxes[2], {-50 - 36, 64 - 72, 30 - 36}, {-50 + 36, 64 + 72, 30 + 36}, {255, 0, 0});
  ExpectBox(boxes[3], {-50 - 36, -72, 30 - 36}, {-50 + 36, 72, 30 + 36}, yellow);  // no origin key
  ExpectBox(boxes[4], {1 - 50 - 8, 3 - 2, 2 + 30 - 8}, {1 - 50 + 8, 3 + 2, 2 + 30 + 8}, yellow);
  ExpectBox(boxes[5], {1 - 50 - 8, 3 - 2, 2 + 30 - 8}, {1 - 50 + 8, 3 + 2, 2 + 30 + 8}, magenta);
  ExpectBox(boxes[6], {-10 - 50 - 72, -30 - 72, -20 + 30 - 72}, {-10 - 50 + 72, -30 + 72, -20 + 30 + 72}, magenta);
  // The templates are gone again: only the three preview meshes hang under WorldPivot.
  EXPECT_EQ(Scene.WorldPivot->Children().size(), 3u);
}

TEST_F(AssembleTest, ManyMarkersKeepEachSurfaceWithin16BitNumbers) {
  BspWriter w;
  for (int i = 0; i < 2000; ++i)
    w.entities += EntityBlock({{"classname", "team_CTF_redspawn"}, {"origin", QByteArray::number(i + 1) + " 0 0"}});
  Load(w.Build());
  ASSERT_NE(Selection.PreviewMarkers, nullptr);
  int triangles = 0;
  for (int s = 1; s <= Selection.PreviewMarkers->CountSurfaces(); ++s) {
    EXPECT_LE(Selection.PreviewMarkers->GetSurface(s)->CountVertices(), 65536);
    triangles += Selection.PreviewMarkers->GetSurface(s)->CountTriangles();
  }
  EXPECT_EQ(Selection.PreviewMarkers->CountSurfaces(), 2);
  EXPECT_EQ(triangles, 12 * 2000);
}

TEST_F(AssembleTest, MergeCopiesTransformedCornersWithColour) {
  Scene.WorldPivot = plat::CreatePivot();
  plat::Mesh* target = plat::CreateMesh(Scene.WorldPivot);
  target->SetPosition(10, 0, 0);
  plat::Surface* surface = target->CreateSurface();
  plat::Mesh* cube = plat::CreateCube(Scene.WorldPivot);
  cube->SetScale(2, 3, 4);
  cube->SetPosition(100, 200, 300);
  EXPECT_EQ(MergeMeshIntoSurface(cube, surface, target, 10, 20, 30, 0.5f), 0);
  const plat::Surface* from = cube->GetSurface(1);
  ASSERT_EQ(surface->CountTriangles(), from->CountTriangles());
  ASSERT_EQ(surface->CountVertices(), 3 * from->CountTriangles());
  for (int t = 0; t < from->CountTriangles(); ++t)
    for (int c = 0; c < 3; ++c) {
      const int src = from->TriangleVertex(t, c);
      const int dst = surface->TriangleVertex(t, c);
      EXPECT_EQ(dst, 3 * t + c);
      const plat::Vec3 p = from->VertexCoords(src), q = surface->VertexCoords(dst);
      EXPECT_FLOAT_EQ(q.x, 90 + 2 * p.x);
      EXPECT_FLOAT_EQ(q.y, 200 + 3 * p.y);
      EXPECT_FLOAT_EQ(q.z, 300 + 4 * p.z);
      EXPECT_EQ(surface->VertexU(dst), from->VertexU(src));
      EXPECT_EQ(surface->VertexV(dst), from->VertexV(src));
      EXPECT_EQ(surface->VertexW(dst), 0);
      EXPECT_FLOAT_EQ(surface->VertexGreen(dst), 20);
      EXPECT_FLOAT_EQ(surface->VertexAlpha(dst), 0.5f);
    }
}

}  // namespace
}  // namespace bsp_testing
