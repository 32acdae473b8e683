#pragma once
// Loads synthetic .bsp files the way map selection does: stored in a real zip archive, the
// archive open in ArchiveReader, a fresh TBSP made CurrentBSP and a fresh WorldPivot.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "base/state.h"
#include "geometry/bsp.h"
#include "geometry/entities.h"
#include "platform/archive/zip_reader.h"
#include "platform/scene/scene.h"
#include "tests/geometry/bsp_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace bsp_testing {

// The words map selection gives every new TBSP.
inline QStringList SelectionExcludes() { return PreviewTextureExcludes(); }

class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBaseState();
    Controls.ArchiveReader = &reader_;
  }

  void TearDown() override {
    reader_.Close();
    Controls.ArchiveReader = nullptr;
    ReleasePreview();
  }

  void ReleasePreview() {
    plat::FreeEntity(Scene.WorldPivot);
    Scene.WorldPivot = nullptr;
    Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = nullptr;
    Selection.CurrentBSP.reset();
  }

  // Stores bsp as `stored` (default "maps/<name>.bsp") in an archive and reads it with LoadBSP.
  std::shared_ptr<TBSP> Load(const QByteArray& bsp, const QString& name = QStringLiteral("test"),
                             const QStringList& excludes = {}, QString stored = QString()) {
    if (stored.isEmpty()) stored = QStringLiteral("maps/") + name + QStringLiteral(".bsp");
    const QString archive = folder_.File(QStringLiteral("map.pk3"));
    EXPECT_TRUE(testing_support::WriteZip(archive, {{stored, bsp}}));
    EXPECT_TRUE(reader_.Open(archive));
    return LoadOpen(name, excludes);
  }

  // LoadBSP's work on whatever archive is open, as map selection calls it; the outcome stays
  // in outcome_.
  std::shared_ptr<TBSP> LoadOpen(const QString& name, const QStringList& excludes = {}) {
    ReleasePreview();
    Selection.CurrentBSP = TBSP::New();
    Scene.WorldPivot = plat::CreatePivot();
    Selection.CurrentBSP->BSP_TextureExcludes = excludes;
    outcome_ = Selection.CurrentBSP->ReadMap(name);
    reader_.Close();
    return Selection.CurrentBSP;
  }

  testing_support::TempFolder folder_;
  plat::ZipReader reader_;
  BspOutcome outcome_;
};

// Every vertex of a surface, in order.
struct MeshVertex {
  plat::Vec3 pos, normal;
  float u, v;
  float r, g, b, a;  // 0..255 for colours
};
inline std::vector<MeshVertex> Vertices(const plat::Surface& s) {
  std::vector<MeshVertex> out;
  out.reserve(std::size_t(std::max(s.CountVertices(), 0)));
  for (int i = 0; i < s.CountVertices(); ++i)
    out.push_back({s.VertexCoords(i), s.VertexNormal(i), s.VertexU(i), s.VertexV(i), s.VertexRed(i), s.VertexGreen(i),
                   s.VertexBlue(i), s.VertexAlpha(i)});
  return out;
}

// Bits of every float of an array, so that -0.0 and NaN compare as what they are.
template <typename Array>
std::vector<std::uint32_t> Bits(const Array& a) {
  std::vector<std::uint32_t> out(a.size());
  if (!a.empty()) std::memcpy(out.data(), a.data(), a.size() * sizeof(std::uint32_t));
  return out;
}

// Two TBSPs hold the same file: counts, header, directory, every record to the bit and every
// entity with its values.
inline void ExpectSameFile(const TBSP& a, const TBSP& b) {
  EXPECT_EQ(a.BSP_EntityCount, b.BSP_EntityCount);
  EXPECT_EQ(a.BSP_TextureCount, b.BSP_TextureCount);
  EXPECT_EQ(a.BSP_ModelCount, b.BSP_ModelCount);
  EXPECT_EQ(a.BSP_VertexCount, b.BSP_VertexCount);
  EXPECT_EQ(a.BSP_FaceCount, b.BSP_FaceCount);
  EXPECT_EQ(a.IndexRecordCount(), b.IndexRecordCount());
  EXPECT_EQ(a.BSP_Header, b.BSP_Header);
  EXPECT_EQ(a.BSP_Version, b.BSP_Version);
  EXPECT_EQ(a.BSP_SplitParts, b.BSP_SplitParts);
  EXPECT_EQ(a.BSP_LumpOffset, b.BSP_LumpOffset);
  EXPECT_EQ(a.BSP_LumpLength, b.BSP_LumpLength);
  EXPECT_EQ(a.BSP_ShaderName, b.BSP_ShaderName);
  const struct {
    const char* name;
    const BspArray<float> TBSP::*array;
  } floats[] = {
      {"VertexX", &TBSP::BSP_VertexX},           {"VertexY", &TBSP::BSP_VertexY},
      {"VertexZ", &TBSP::BSP_VertexZ},           {"VertexTexS", &TBSP::BSP_VertexTexS},
      {"VertexTexT", &TBSP::BSP_VertexTexT},     {"VertexLmS", &TBSP::BSP_VertexLmS},
      {"VertexLmT", &TBSP::BSP_VertexLmT},       {"VertexNX", &TBSP::BSP_VertexNX},
      {"VertexNY", &TBSP::BSP_VertexNY},         {"VertexNZ", &TBSP::BSP_VertexNZ},
      {"VertexA", &TBSP::BSP_VertexA},           {"ModelMinX", &TBSP::BSP_ModelMinX},
      {"ModelMinY", &TBSP::BSP_ModelMinY},       {"ModelMinZ", &TBSP::BSP_ModelMinZ},
      {"ModelMaxX", &TBSP::BSP_ModelMaxX},       {"ModelMaxY", &TBSP::BSP_ModelMaxY},
      {"ModelMaxZ", &TBSP::BSP_ModelMaxZ},       {"ModelSizeX", &TBSP::BSP_ModelSizeX},
      {"ModelSizeY", &TBSP::BSP_ModelSizeY},     {"ModelSizeZ", &TBSP::BSP_ModelSizeZ},
      {"ModelCenterX", &TBSP::BSP_ModelCenterX}, {"ModelCenterY", &TBSP::BSP_ModelCenterY},
      {"ModelCenterZ", &TBSP::BSP_ModelCenterZ},
  };
  for (const auto& f : floats) EXPECT_EQ(Bits(a.*f.array), Bits(b.*f.array)) << f.name;
  const struct {
    const char* name;
    const BspArray<int> TBSP::*array;
  } ints[] = {
      {"ShaderFlags", &TBSP::BSP_ShaderFlags},
      {"ShaderContents", &TBSP::BSP_ShaderContents},
      {"VertexR", &TBSP::BSP_VertexR},
      {"VertexG", &TBSP::BSP_VertexG},
      {"VertexB", &TBSP::BSP_VertexB},
      {"Index", &TBSP::BSP_Index},
      {"FaceShader", &TBSP::BSP_FaceShader},
      {"FaceType", &TBSP::BSP_FaceType},
      {"FaceFirstVert", &TBSP::BSP_FaceFirstVert},
      {"FaceNumVerts", &TBSP::BSP_FaceNumVerts},
      {"FaceFirstIndex", &TBSP::BSP_FaceFirstIndex},
      {"FaceNumIndexes", &TBSP::BSP_FaceNumIndexes},
      {"FaceLightmap", &TBSP::BSP_FaceLightmap},
      {"FacePatchWidth", &TBSP::BSP_FacePatchWidth},
      {"FacePatchHeight", &TBSP::BSP_FacePatchHeight},
      {"ModelFirstFace", &TBSP::BSP_ModelFirstFace},
      {"ModelLastFace", &TBSP::BSP_ModelLastFace},
  };
  for (const auto& i : ints) EXPECT_TRUE(a.*i.array == b.*i.array) << i.name;
  ASSERT_EQ(a.BSP_EntityList.size(), b.BSP_EntityList.size());
  for (auto x = a.BSP_EntityList.begin(), y = b.BSP_EntityList.begin(); x != a.BSP_EntityList.end(); ++x, ++y) {
    const TBSPentity &e = **x, &f = **y;
    EXPECT_EQ(e.ClassName, f.ClassName);
    EXPECT_EQ(e.target, f.target);
    EXPECT_EQ(e.targetname, f.targetname);
    EXPECT_EQ(e.model, f.model);
    EXPECT_EQ(e.spawnflags, f.spawnflags);
    EXPECT_EQ(Bits(std::vector<float>{e.Scale, e.angle, e.pitch, e.yaw, e.roll, e.x, e.y, e.z}),
              Bits(std::vector<float>{f.Scale, f.angle, f.pitch, f.yaw, f.roll, f.x, f.y, f.z}));
    EXPECT_EQ(std::make_tuple(e.r, e.g, e.b), std::make_tuple(f.r, f.g, f.b));
  }
}

inline int TotalTriangles(const plat::Mesh* m) {
  int n = 0;
  if (m)
    for (int s = 1; s <= m->CountSurfaces(); ++s) n += m->GetSurface(s)->CountTriangles();
  return n;
}

inline int TotalVertices(const plat::Mesh* m) {
  int n = 0;
  if (m)
    for (int s = 1; s <= m->CountSurfaces(); ++s) n += m->GetSurface(s)->CountVertices();
  return n;
}

}  // namespace bsp_testing
