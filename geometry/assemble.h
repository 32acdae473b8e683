#pragma once
// Preview mesh assembly: TBSP::Q3BSP_AssembleModel (declared in geometry/bsp.h) builds the
// solid, the vertex-coloured and the marker mesh of one map from what its TBSP read, then runs
// the entity marker pass.
#include <QString>
#include <array>

#include "geometry/bsp.h"
#include "platform/scene/scene.h"

// The three meshes, empty, under `parent` with their effect flags, and the first surface of
// each map mesh.
PreviewMeshes CreatePreviewMeshes(plat::Pivot* parent);

// A map surface takes no further face once it holds more than this many vertices.
constexpr int kSurfaceSplitVertices = 65000;
// Vertex numbers of one surface stay below this wherever a face allows it.
constexpr int kSurfaceVertexLimit = 65536;

// Whether a face that adds `adding` vertices goes to a fresh surface rather than the current
// one, which holds `held`: past the split mark, or when the face would overflow 16-bit vertex
// numbers (a face that alone is larger than that keeps a surface of its own).
bool FaceStartsNewSurface(int held, int adding);

// The preview colour of a face from keywords of its shader name (case counts; the last
// keyword found wins); grey when none occurs.
std::array<int, 3> ShaderKeywordColour(const QString& shaderName);

// The normal a vertex of the file gets in scene axes: unit length; a normal of length 0 or
// with a non-finite component points straight up instead.
plat::Vec3 PreviewNormal(float fileNx, float fileNy, float fileNz);

// The marker pass: a coloured box in `markers` for every entity of bsp.BSP_EntityList of a
// listed class, shifted by the TBSP's centring offsets, the templates made under `parent`;
// empties the list.
void PlaceEntityMarkers(TBSP& bsp, plat::Mesh* markers, plat::Pivot* parent);

// Copies the first surface of `source` into `target` (a surface of `targetMesh`), every corner
// transformed from the source's space into the target mesh's space, no vertex shared, each
// vertex given the colour (0 to 255) and alpha (0 to 1). Returns 0.
int MergeMeshIntoSurface(plat::Mesh* source, plat::Surface* target, plat::Mesh* targetMesh, int red, int green,
                         int blue, float alpha);
