#pragma once
// Loads synthetic .bsp files the way map selection does: stored in a real zip archive, the
// archive open in ArchiveReader, a fresh TBSP made CurrentBSP and a fresh WorldPivot.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <memory>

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
  static void SetUpTestSuite() { AllocateBSPArrays(); }

  void SetUp() override {
    ResetBaseState();
    Controls.ArchiveReader = &reader_;
  }

  void TearDown() override {
    reader_.Close();
    Controls.ArchiveReader = nullptr;
    ReleasePreview();
    BSP_EntityList.clear();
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
