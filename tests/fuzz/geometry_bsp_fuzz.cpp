// Any bytes as a map's .bsp: the directory check, the readers, the entity parser, the mesh
// assembly and the marker pass.
#include <cstddef>
#include <cstdint>

#include "base/state.h"
#include "geometry/bsp.h"
#include "platform/scene/scene.h"

namespace {

// What the assembly promises about what it built, whatever the input.
void CheckPreview(const TBSP& bsp, const BspOutcome& outcome) {
  if (!Selection.PreviewSolid || !Selection.PreviewColoured || !Selection.PreviewMarkers) {
    if (outcome.Built()) __builtin_trap();  // an accepted file always gets its meshes
    return;
  }
  if (!outcome.Built()) __builtin_trap();
  if (Selection.PreviewSolid->CountSurfaces() != Selection.PreviewColoured->CountSurfaces()) __builtin_trap();
  int tris = 0;
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
    const plat::Surface* a = Selection.PreviewSolid->GetSurface(s);
    const plat::Surface* b = Selection.PreviewColoured->GetSurface(s);
    if (a->CountVertices() != b->CountVertices() || a->CountVertices() != 3 * a->CountTriangles()) __builtin_trap();
    tris += a->CountTriangles();
  }
  if (tris != bsp.BSP_Tris || bsp.BSP_Vert != 3 * bsp.BSP_Tris) __builtin_trap();
  if (bsp.BSP_MinX > 0 || bsp.BSP_MaxX < 0 || bsp.BSP_MapSizeX < 0 || bsp.BSP_MapSizeY < 0) __builtin_trap();
  if (!BSP_EntityList.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AllocateBSPArrays();
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  Scene.WorldPivot = plat::CreatePivot();
  TBSP bsp;
  bsp.BSP_TextureExcludes = PreviewTextureExcludes();
  CheckPreview(bsp, bsp.ReadMapData(QStringLiteral("fuzz"), file));
  plat::FreeEntity(Scene.WorldPivot);
  Scene.WorldPivot = nullptr;
  Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = nullptr;
  BSP_EntityList.clear();
  return 0;
}
