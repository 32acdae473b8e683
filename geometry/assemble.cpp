#include "geometry/assemble.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "base/state.h"
#include "geometry/entities.h"
#include "platform/system/clock.h"

namespace {

struct Keyword {
  const char* word;
  std::array<int, 3> colour;
};
const Keyword kKeywords[] = {
    {"terrain", {128, 96, 64}}, {"sand", {128, 96, 64}}, {"cliff", {128, 96, 64}}, {"moss", {128, 96, 64}},
    {"water", {0, 64, 128}},    {"river", {0, 64, 128}}, {"sea", {0, 64, 128}},    {"tree", {64, 128, 64}},
    {"roof", {128, 0, 0}},      {"road", {0, 0, 0}},
};

// Truncated toward zero, held where sums and halves of two bounds cannot overflow an int.
int TruncBound(float v) {
  constexpr int kLimit = std::numeric_limits<int>::max() / 2;
  if (!(v > -float(kLimit))) return -kLimit;
  if (!(v < float(kLimit))) return kLimit;
  return int(v);
}

bool ClockPassed(int now, int mark) { return std::int32_t(std::uint32_t(now) - std::uint32_t(mark)) > 0; }

struct MarkerRow {
  const char* classes[4];
  bool templateB;
  float sx, sy, sz;
  float dy, dz;  // added to the entity's height and scene z
  int r, g, b;
};
const MarkerRow kMarkerRows[] = {
    {{"team_CTF_redspawn"}, false, 36, 72, 36, 0, 0, 255, 0, 0},
    {{"team_CTF_bluespawn"}, false, 36, 72, 36, 0, 0, 0, 0, 255},
    {{"team_WOLF_objective", "team_CTF_blueflag", "team_CTF_redflag", "func_constructible"},
     false,
     72,
     72,
     72,
     0,
     0,
     255,
     0,
     255},
    {{"team_WOLF_checkpoint"}, false, 8, 256, 8, 256, 0, 255, 0, 255},
    {{"team_WOLF_checkpoint"}, true, 8, 64, 96, 512 - 64, -96, 255, 0, 255},
    {{"misc_cabinet_supply", "misc_cabinet_health"}, false, 36, 72, 36, 0, 0, 255, 255, 0},
    {{"info_train_spline_main"}, false, 8, 2, 8, 0, 0, 255, 255, 0},
    {{"info_train_spline_control"}, false, 8, 2, 8, 0, 0, 255, 0, 255},
};

bool RowMatches(const MarkerRow& row, const QString& className) {
  for (const char* c : row.classes)
    if (c && className == QLatin1String(c)) return true;
  return false;
}

// The vertex arrays of the file being assembled, as read.
struct FileVertices {
  const float *x, *y, *z, *s, *t, *nx, *ny, *nz;
  qint64 count;
};

struct Box {
  float minX, minY, minZ, maxX, maxY, maxZ;
};

// The corners of a planar face mostly share one normal: the last one worked out is kept.
struct NormalCache {
  std::uint32_t raw[3] = {0, 0, 0};
  plat::Vec3 unit = PreviewNormal(0, 0, 0);
  plat::Vec3 Of(const FileVertices& a, std::size_t c) {
    std::uint32_t r[3];
    std::memcpy(&r[0], a.nx + c, 4);
    std::memcpy(&r[1], a.ny + c, 4);
    std::memcpy(&r[2], a.nz + c, 4);
    if (r[0] != raw[0] || r[1] != raw[1] || r[2] != raw[2]) {
      unit = PreviewNormal(a.nx[c], a.ny[c], a.nz[c]);
      std::memcpy(raw, r, sizeof r);
    }
    return unit;
  }
};

// Writes a face's corners (`count` entries of `index`, counted from `firstVert`) as unshared
// vertices into `solid` (white, opaque) and `coloured` (the face's colour, 0 to 1), the way
// AddVertex and SetVertexColour would make them, and widens `box` by them. A corner outside
// the file's vertices or with a non-finite position makes the whole face damaged: false, and
// `box` stays as it was.
bool GatherFace(const FileVertices& a, const int* index, qint64 firstVert, std::size_t count, const float (&colour)[3],
                plat::Surface::Vertex* solid, plat::Surface::Vertex* coloured, Box& box, NormalCache& normals) {
  Box b = box;
  const float red = colour[0], green = colour[1], blue = colour[2];
  for (std::size_t k = 0; k < count; ++k) {
    const qint64 c = firstVert + index[k];
    if (c < 0 || c >= a.count) return false;
    const std::size_t ci = std::size_t(c);
    const float x = a.x[ci], y = a.y[ci], z = a.z[ci];
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
    b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
    b.minZ = std::min(b.minZ, z), b.maxZ = std::max(b.maxZ, z);
    const plat::Vec3 n = normals.Of(a, ci);
    const float u = a.s[ci], v = a.t[ci];
    solid[k] = {x, z, y, n.x, n.y, n.z, 1, 1, 1, 1, u, v, 0, u, v, 0};
    coloured[k] = {x, z, y, n.x, n.y, n.z, red, green, blue, 1, u, v, 0, u, v, 0};
  }
  box = b;
  return true;
}

}  // namespace

bool FaceStartsNewSurface(int held, int adding) {
  if (held > kSurfaceSplitVertices) return true;
  return held > 0 && qint64(held) + adding > kSurfaceVertexLimit;
}

std::array<int, 3> ShaderKeywordColour(const QString& shaderName) {
  std::array<int, 3> colour{128, 128, 128};
  for (const Keyword& k : kKeywords)
    if (shaderName.contains(QLatin1String(k.word))) colour = k.colour;
  return colour;
}

plat::Vec3 PreviewNormal(float fileNx, float fileNy, float fileNz) {
  const float nx = fileNx, ny = fileNz, nz = fileNy;
  const double lengthSquared = double(nx) * nx + double(ny) * ny + double(nz) * nz;
  if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) return {0, 1, 0};
  const float factor = float(1.0 / std::sqrt(lengthSquared));
  return {nx * factor, ny * factor, nz * factor};
}

int TBSP::Q3BSP_AssembleModel() {
  AllocateBSPArrays();
  PreviewSolid = plat::CreateMesh(WorldPivot);
  PreviewColoured = plat::CreateMesh(WorldPivot);
  PreviewMarkers = plat::CreateMesh(WorldPivot);
  PreviewSolid->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
  PreviewColoured->SetFx(plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  PreviewMarkers->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  plat::Surface* solid = PreviewSolid->CreateSurface();
  plat::Surface* coloured = PreviewColoured->CreateSurface();

  // What a face's shader decides, worked out once per shader of this file.
  const int shaderCount = std::clamp(BSP_TextureCount, 0, kBspShaderEntries);
  std::vector<char> excluded(static_cast<std::size_t>(shaderCount), 0);
  std::vector<std::array<int, 3>> colours(static_cast<std::size_t>(shaderCount));
  for (int s = 0; s < shaderCount; ++s) {
    const QString& name = BSP_ShaderName[std::size_t(s)];
    for (const QString& word : BSP_TextureExcludes)
      if (name.contains(word)) {
        excluded[std::size_t(s)] = 1;
        break;
      }
    colours[std::size_t(s)] = ShaderKeywordColour(name);
  }

  // Only the records this file holds are used; later entries of the arrays belong to older maps.
  const int faceCount = std::clamp(BSP_FaceCount, 0, kBspFaceEntries);
  const qint64 vertexCount = std::clamp(BSP_VertexCount, 0, kBspVertexEntries);
  const qint64 indexCount = std::clamp(indexCount_, 0, kBspVertexEntries);
  const FileVertices file{BSP_VertexX.data(),    BSP_VertexY.data(),    BSP_VertexZ.data(),
                          BSP_VertexTexS.data(), BSP_VertexTexT.data(), BSP_VertexNX.data(),
                          BSP_VertexNY.data(),   BSP_VertexNZ.data(),   vertexCount};
  const int* index = BSP_Index.data();
  Box box{BSP_MinX, BSP_MinY, BSP_MinZ, BSP_MaxX, BSP_MaxY, BSP_MaxZ};
  NormalCache normals;

  // Every surface pair gets its room once when it starts: growing 64-byte vertices by
  // doubling copies them again and again. The room is what the remaining candidate faces
  // could still bring, at most one surface's worth (an estimate: faces outside every model
  // count, faces of overlapping models once; a face that does not fit just grows the arrays).
  qint64 unplaced = 0;
  for (int f = 0; f < faceCount; ++f) {
    const int type = BSP_FaceType[std::size_t(f)];
    if (type == 1 || type == 3) unplaced += std::max(BSP_FaceNumIndexes[std::size_t(f)], 0);
  }

  // Corners are gathered here, for both meshes, and handed to the current surfaces in runs
  // of some thousand vertices: a call per vertex or per face costs more than the copying.
  constexpr std::size_t kBatch = 2048;
  std::vector<plat::Surface::Vertex> solidBatch(kBatch), colouredBatch(kBatch);
  std::vector<std::uint32_t> corners;
  std::size_t held = 0;  // gathered, not yet handed over
  auto append = [&](plat::Surface* s, const std::vector<plat::Surface::Vertex>& batch) {
    const int base = s->AddVertices(batch.data(), int(held));
    if (base < 0) return;
    corners.resize(held);
    for (std::size_t i = 0; i < held; ++i) corners[i] = std::uint32_t(base) + std::uint32_t(i);
    s->AddTriangles(corners.data(), int(held / 3));
  };
  auto flush = [&] {
    if (held == 0) return;
    append(solid, solidBatch);
    append(coloured, colouredBatch);
    held = 0;
  };
  // The current surfaces' size, what is gathered for them included.
  auto surfaceVertices = [&] { return solid->CountVertices() + int(held); };
  auto reserveFor = [&](plat::Surface* s) {
    const int room = int(std::clamp<qint64>(unplaced, 0, kSurfaceVertexLimit));
    s->Reserve(room, room / 3);
  };
  auto startSurfaces = [&] {
    flush();
    solid = PreviewSolid->CreateSurface();
    coloured = PreviewColoured->CreateSurface();
    reserveFor(solid);
    reserveFor(coloured);
  };
  reserveFor(solid);
  reserveFor(coloured);

  int nextFrame = plat::MilliSecs();
  for (int m = 0; m < BSP_ModelCount && m < kBspModelEntries; ++m) {
    const int first = std::max(BSP_ModelFirstFace[std::size_t(m)], 0);
    const int last = std::min(BSP_ModelLastFace[std::size_t(m)], faceCount - 1);
    for (int f = first; f <= last; ++f) {
      if (ClockPassed(plat::MilliSecs(), nextFrame)) {
        nextFrame = plat::MilliSecs() + 10;
        LoaderFrame();
      }
      const std::size_t fi = std::size_t(f);
      const int type = BSP_FaceType[fi];
      if (type != 1 && type != 3) continue;
      if (surfaceVertices() > kSurfaceSplitVertices) startSurfaces();
      const int shader = BSP_FaceShader[fi];
      if (shader < 0 || shader >= shaderCount) continue;  // damaged: no such shader record
      if (excluded[std::size_t(shader)]) continue;

      // A damaged face (indexes or corners outside this file's records, an incomplete
      // triangle) contributes nothing at all.
      const qint64 firstIndex = BSP_FaceFirstIndex[fi];
      const qint64 numIndexes = BSP_FaceNumIndexes[fi];
      if (firstIndex < 0 || numIndexes <= 0 || numIndexes % 3 != 0 || firstIndex + numIndexes > indexCount) continue;
      const std::size_t count = std::size_t(numIndexes);
      if (held + count > solidBatch.size()) {
        flush();
        if (count > solidBatch.size()) {
          solidBatch.resize(count);
          colouredBatch.resize(count);
        }
      }
      const auto& rgb = colours[std::size_t(shader)];
      const float colour[3] = {float(rgb[0]) / 255.f, float(rgb[1]) / 255.f, float(rgb[2]) / 255.f};
      plat::Surface::Vertex* sv = solidBatch.data() + held;
      plat::Surface::Vertex* cv = colouredBatch.data() + held;
      if (!GatherFace(file, index + firstIndex, BSP_FaceFirstVert[fi], count, colour, sv, cv, box, normals)) continue;
      if (FaceStartsNewSurface(surfaceVertices(), int(numIndexes))) {
        const std::size_t at = held;
        startSurfaces();  // hands over what was gathered before this face, which moves to the front
        if (at > 0) {
          std::copy(sv, sv + count, solidBatch.data());
          std::copy(cv, cv + count, colouredBatch.data());
        }
      }
      held += count;
      unplaced -= numIndexes;
    }
  }
  flush();
  BSP_MinX = box.minX, BSP_MinY = box.minY, BSP_MinZ = box.minZ;
  BSP_MaxX = box.maxX, BSP_MaxY = box.maxY, BSP_MaxZ = box.maxZ;

  for (int s = 1; s <= PreviewSolid->CountSurfaces(); ++s) {
    const plat::Surface* surface = PreviewSolid->GetSurface(s);
    BSP_Tris += surface->CountTriangles();
    BSP_Vert += surface->CountVertices();
  }

  BSP_X1 = TruncBound(BSP_MinX);
  BSP_X2 = TruncBound(BSP_MaxX);
  BSP_Y1 = TruncBound(BSP_MinY);
  BSP_Y2 = TruncBound(BSP_MaxY);
  BSP_Z1 = TruncBound(BSP_MinZ);
  BSP_Z2 = TruncBound(BSP_MaxZ);
  BSP_MapSizeX = std::abs(BSP_X1) + std::abs(BSP_X2);
  BSP_MapSizeY = std::abs(BSP_Y1) + std::abs(BSP_Y2);
  BSP_MapSizeZ = std::abs(BSP_Z1) + std::abs(BSP_Z2);
  BSP_OffX = BSP_MapSizeX / 2 - BSP_X2;
  BSP_OffZ = BSP_MapSizeY / 2 - BSP_Y2;

  PreviewSolid->SetPosition(float(BSP_OffX), 0, float(BSP_OffZ));
  PreviewColoured->SetPosition(float(BSP_OffX), 0, float(BSP_OffZ));

  PlaceEntityMarkers(*this);
  return 0;
}

void PlaceEntityMarkers(const TBSP& bsp) {
  plat::Mesh* templateA = plat::CreateCube(WorldPivot);
  plat::Mesh* templateB = plat::CreateCube(WorldPivot);
  plat::Surface* surface = PreviewMarkers ? PreviewMarkers->CreateSurface() : nullptr;
  const plat::Surface* cube = templateA->GetSurface(1);
  const int boxVertices = cube ? cube->CountTriangles() * 3 : 0;
  const float offX = float(bsp.BSP_OffX), offZ = float(bsp.BSP_OffZ);

  for (auto it = BSP_EntityList.begin(); it != BSP_EntityList.end();) {
    const auto entity = std::dynamic_pointer_cast<TBSPentity>(*it);
    if (!entity) {
      ++it;
      continue;
    }
    for (const MarkerRow& row : kMarkerRows) {
      if (!surface || !RowMatches(row, entity->ClassName)) continue;
      plat::Mesh* box = row.templateB ? templateB : templateA;
      box->SetScale(row.sx, row.sy, row.sz);
      box->SetPosition(entity->x + offX, entity->y + row.dy, entity->z + offZ + row.dz);
      // Keeps each marker surface within 16-bit vertex numbers, as the map meshes are.
      if (surface->CountVertices() > 0 && surface->CountVertices() + boxVertices > kSurfaceVertexLimit)
        surface = PreviewMarkers->CreateSurface();
      MergeMeshIntoSurface(box, surface, PreviewMarkers, row.r, row.g, row.b, 1.0f);
    }
    it = BSP_EntityList.erase(it);
  }

  plat::FreeEntity(templateA);
  plat::FreeEntity(templateB);
}

int MergeMeshIntoSurface(plat::Mesh* source, plat::Surface* target, plat::Mesh* targetMesh, int red, int green,
                         int blue, float alpha) {
  if (!source || !target) return 0;
  const plat::Surface* from = source->GetSurface(1);
  if (!from) return 0;
  const int corners = from->CountTriangles() * 3;
  std::vector<plat::Vec3> points(std::size_t(std::max(corners, 0)));
  for (int c = 0; c < corners; ++c) points[std::size_t(c)] = from->VertexCoords(from->TriangleVertex(c / 3, c % 3));
  plat::TransformPoints(points.data(), corners, source, targetMesh);
  // As AddVertex and SetVertexColour make them.
  std::vector<plat::Surface::Vertex> verts;
  verts.reserve(points.size());
  const float r = float(red) / 255.f, g = float(green) / 255.f, b = float(blue) / 255.f;
  for (int c = 0; c < corners; ++c) {
    const int n = from->TriangleVertex(c / 3, c % 3);
    const float u = from->VertexU(n), v = from->VertexV(n);
    const plat::Vec3& q = points[std::size_t(c)];
    verts.push_back({q.x, q.y, q.z, 0, 0, 0, r, g, b, alpha, u, v, 0, u, v, 0});
  }
  const int base = target->AddVertices(verts.data(), corners);
  if (base < 0) return 0;
  std::vector<std::uint32_t> order(verts.size());
  for (int c = 0; c < corners; ++c) order[std::size_t(c)] = std::uint32_t(base + c);
  target->AddTriangles(order.data(), corners / 3);
  return 0;
}
