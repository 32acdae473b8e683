// Any bytes as a map's .bsp: the directory check, the readers, the entity parser, the mesh
// assembly and the marker pass, as map selection runs them; and beside them the scalar twins
// of the four-lane vertex reader and face loop, which must give the same to the bit.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/state.h"
#include "geometry/bsp.h"
#include "platform/scene/scene.h"

namespace {

// A trap ends the process at the failed condition, so the fuzzer keeps the input that caused it.
// Unlike assert, it stays active when NDEBUG is defined.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What the assembly promises about what it built, whatever the input.
void CheckPreview(const TBSP& bsp, const BspOutcome& outcome) {
  // One missing mesh of the three is enough to count as no preview, and the outcome must then
  // agree that nothing was built.
  if (!Selection.PreviewSolid || !Selection.PreviewColoured || !Selection.PreviewMarkers) {
    Check(!outcome.Built());  // an accepted file always gets its meshes
    return;
  }
  Check(outcome.Built());
  Check(Selection.PreviewSolid->CountSurfaces() == Selection.PreviewColoured->CountSurfaces());
  int tris = 0;
  // Surfaces are numbered from 1, so the last one is CountSurfaces() itself. Triangles share no
  // vertices: 4 triangles must come with 12 vertices, in both meshes alike.
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
    const plat::Surface* a = Selection.PreviewSolid->GetSurface(s);
    const plat::Surface* b = Selection.PreviewColoured->GetSurface(s);
    Check(a->CountVertices() == b->CountVertices() && a->CountVertices() == 3 * a->CountTriangles());
    tris += a->CountTriangles();
  }
  // The sum runs over all surfaces, so a triangle lost or doubled where a large map is split into
  // several surfaces shows up here.
  Check(tris == bsp.BSP_Tris && bsp.BSP_Vert == 3 * bsp.BSP_Tris);
  // The box includes the origin even when the map lies to one side of it: corners from x 100 to
  // 900 give 0 and 900. A NaN bound fails too, since its comparisons are false.
  Check(bsp.BSP_MinX <= 0 && bsp.BSP_MaxX >= 0 && bsp.BSP_MapSizeX >= 0 && bsp.BSP_MapSizeY >= 0);
  Check(bsp.BSP_EntityList.empty());
}

// Comparing bytes tells -0.0 from 0.0 and lets a NaN match the same NaN, where == on floats would
// do the opposite. Empty arrays skip memcmp because their data() may be null.
template <typename Array>
bool SameBits(const Array& a, const Array& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(typename Array::value_type)) == 0);
}

// The records the two readers left (the entity text is read by one parser for both).
bool SameRecords(const TBSP& a, const TBSP& b) {
  // A braced list in a range-for needs a single element type, so member arrays of another type go
  // in the second loop. An array left out of both lists is not compared.
  for (const auto m : {&TBSP::BSP_VertexX,      &TBSP::BSP_VertexY,      &TBSP::BSP_VertexZ,     &TBSP::BSP_VertexTexS,
                       &TBSP::BSP_VertexTexT,   &TBSP::BSP_VertexLmS,    &TBSP::BSP_VertexLmT,   &TBSP::BSP_VertexNX,
                       &TBSP::BSP_VertexNY,     &TBSP::BSP_VertexNZ,     &TBSP::BSP_VertexA,     &TBSP::BSP_ModelMinX,
                       &TBSP::BSP_ModelMinY,    &TBSP::BSP_ModelMinZ,    &TBSP::BSP_ModelMaxX,   &TBSP::BSP_ModelMaxY,
                       &TBSP::BSP_ModelMaxZ,    &TBSP::BSP_ModelSizeX,   &TBSP::BSP_ModelSizeY,  &TBSP::BSP_ModelSizeZ,
                       &TBSP::BSP_ModelCenterX, &TBSP::BSP_ModelCenterY, &TBSP::BSP_ModelCenterZ})
    if (!SameBits(a.*m, b.*m)) return false;
  for (const auto m :
       {&TBSP::BSP_ShaderFlags, &TBSP::BSP_ShaderContents, &TBSP::BSP_VertexR, &TBSP::BSP_VertexG, &TBSP::BSP_VertexB,
        &TBSP::BSP_Index, &TBSP::BSP_FaceShader, &TBSP::BSP_FaceType, &TBSP::BSP_FaceFirstVert, &TBSP::BSP_FaceNumVerts,
        &TBSP::BSP_FaceFirstIndex, &TBSP::BSP_FaceNumIndexes, &TBSP::BSP_FaceLightmap, &TBSP::BSP_FacePatchWidth,
        &TBSP::BSP_FacePatchHeight, &TBSP::BSP_ModelFirstFace, &TBSP::BSP_ModelLastFace})
    if (!SameBits(a.*m, b.*m)) return false;
  return a.BSP_ShaderName == b.BSP_ShaderName && a.BSP_EntityCount == b.BSP_EntityCount;
}

bool SameMesh(const plat::Mesh* a, const plat::Mesh* b) {
  if (a->CountSurfaces() != b->CountSurfaces()) return false;
  for (int s = 1; s <= a->CountSurfaces(); ++s)
    if (!SameBits(a->GetSurface(s)->Vertices(), b->GetSurface(s)->Vertices()) ||
        !SameBits(a->GetSurface(s)->Indices(), b->GetSurface(s)->Indices()))
      return false;
  return true;
}

// The box to the bit.
std::array<std::uint32_t, 6> BoxBits(const TBSP& b) {
  return {std::bit_cast<std::uint32_t>(b.BSP_MinX), std::bit_cast<std::uint32_t>(b.BSP_MinY),
          std::bit_cast<std::uint32_t>(b.BSP_MinZ), std::bit_cast<std::uint32_t>(b.BSP_MaxX),
          std::bit_cast<std::uint32_t>(b.BSP_MaxY), std::bit_cast<std::uint32_t>(b.BSP_MaxZ)};
}

bool SameBuild(const TBSP& a, const TBSP& b) {
  return BoxBits(a) == BoxBits(b) && a.BSP_Tris == b.BSP_Tris && a.BSP_OffX == b.BSP_OffX && a.BSP_OffZ == b.BSP_OffZ &&
         a.BSP_Z1 == b.BSP_Z1 && a.BSP_Z2 == b.BSP_Z2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
  Scene.WorldPivot = plat::CreatePivot();
  TBSP bsp;
  // Both objects need the same exclude words, or they would build different faces and the mesh
  // comparison would trap.
  bsp.BSP_TextureExcludes = PreviewTextureExcludes();
  const BspOutcome outcome = bsp.ReadMapData(QStringLiteral("fuzz"), file);
  CheckPreview(bsp, outcome);

  TBSP twin;
  twin.BSP_TextureExcludes = PreviewTextureExcludes();
  // The scalar reader must accept exactly the files for which the first run built a preview.
  Check(twin.Read(file, SimdPath::Scalar).ok == outcome.Built());
  if (outcome.Built()) {
    const PreviewMeshes meshes = twin.Q3BSP_AssembleModel(Scene.WorldPivot, SimdPath::Scalar);
    Check(SameRecords(bsp, twin) && SameBuild(bsp, twin));
    Check(SameMesh(Selection.PreviewSolid, meshes.solid) && SameMesh(Selection.PreviewColoured, meshes.coloured) &&
          SameMesh(Selection.PreviewMarkers, meshes.markers));
  }
  plat::FreeEntity(Scene.WorldPivot);
  // Inputs run one after another in the same process. Clearing these globals keeps CheckPreview
  // from taking an earlier input's meshes for the result of a refused file.
  Scene.WorldPivot = nullptr;
  Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = nullptr;
  return 0;
}
