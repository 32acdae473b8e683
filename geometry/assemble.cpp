#include "geometry/assemble.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/entities.h"
#include "platform/system/clock.h"
#include "shell/base/state.h"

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
     false, 72, 72, 72, 0, 0, 255, 0, 255},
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
  // Locals, so that the calls into the scene kit do not force the arrays and the box to be
  // read back from memory for every corner.
  const float* vx = BSP_VertexX.data();
  const float* vy = BSP_VertexY.data();
  const float* vz = BSP_VertexZ.data();
  const float* ts = BSP_VertexTexS.data();
  const float* tt = BSP_VertexTexT.data();
  const float* nxs = BSP_VertexNX.data();
  const float* nys = BSP_VertexNY.data();
  const float* nzs = BSP_VertexNZ.data();
  const int* index = BSP_Index.data();
  float minX = BSP_MinX, minY = BSP_MinY, minZ = BSP_MinZ, maxX = BSP_MaxX, maxY = BSP_MaxY, maxZ = BSP_MaxZ;

  // The corners of a planar face mostly share one normal: remember the last one worked out.
  std::uint32_t lastRaw[3] = {0, 0, 0};
  plat::Vec3 lastUnit = PreviewNormal(0, 0, 0);
  auto normalOf = [&](std::size_t c) {
    std::uint32_t raw[3];
    std::memcpy(&raw[0], nxs + c, 4);
    std::memcpy(&raw[1], nys + c, 4);
    std::memcpy(&raw[2], nzs + c, 4);
    if (raw[0] != lastRaw[0] || raw[1] != lastRaw[1] || raw[2] != lastRaw[2]) {
      lastUnit = PreviewNormal(nxs[c], nys[c], nzs[c]);
      std::memcpy(lastRaw, raw, sizeof raw);
    }
    return lastUnit;
  };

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
      if (solid->CountVertices() > kSurfaceSplitVertices) {
        solid = PreviewSolid->CreateSurface();
        coloured = PreviewColoured->CreateSurface();
      }
      const int shader = BSP_FaceShader[fi];
      if (shader < 0 || shader >= shaderCount) continue;  // damaged: no such shader record
      if (excluded[std::size_t(shader)]) continue;

      // A damaged face (indexes or corners outside this file's records, an incomplete
      // triangle) contributes nothing at all.
      const qint64 firstIndex = BSP_FaceFirstIndex[fi];
      const qint64 numIndexes = BSP_FaceNumIndexes[fi];
      if (firstIndex < 0 || numIndexes <= 0 || numIndexes % 3 != 0 || firstIndex + numIndexes > indexCount) continue;
      const qint64 firstVert = BSP_FaceFirstVert[fi];
      const qint64 endIndex = firstIndex + numIndexes;
      bool damaged = false;
      for (qint64 k = firstIndex; k < endIndex && !damaged; ++k) {
        const qint64 c = firstVert + index[k];
        damaged = c < 0 || c >= vertexCount || !std::isfinite(vx[c]) || !std::isfinite(vy[c]) || !std::isfinite(vz[c]);
      }
      if (damaged) continue;
      if (FaceStartsNewSurface(solid->CountVertices(), int(numIndexes))) {
        solid = PreviewSolid->CreateSurface();
        coloured = PreviewColoured->CreateSurface();
      }

      const float red = float(colours[std::size_t(shader)][0]);
      const float green = float(colours[std::size_t(shader)][1]);
      const float blue = float(colours[std::size_t(shader)][2]);
      for (qint64 k = firstIndex; k < endIndex; k += 3) {
        int sv[3], cv[3];
        for (int corner = 0; corner < 3; ++corner) {
          const std::size_t c = std::size_t(firstVert + index[k + corner]);
          const float x = vx[c], y = vy[c], z = vz[c];
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
          minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
          const plat::Vec3 n = normalOf(c);
          sv[corner] = solid->AddVertex(x, z, y, ts[c], tt[c], 0);
          solid->SetVertexNormal(sv[corner], n.x, n.y, n.z);
          cv[corner] = coloured->AddVertex(x, z, y, ts[c], tt[c], 0);
          coloured->SetVertexColour(cv[corner], red, green, blue, 1.0f);
          coloured->SetVertexNormal(cv[corner], n.x, n.y, n.z);
        }
        solid->AddTriangle(sv[0], sv[1], sv[2]);
        coloured->AddTriangle(cv[0], cv[1], cv[2]);
      }
    }
  }
  BSP_MinX = minX, BSP_MinY = minY, BSP_MinZ = minZ;
  BSP_MaxX = maxX, BSP_MaxY = maxY, BSP_MaxZ = maxZ;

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
  for (int t = 0; t < from->CountTriangles(); ++t) {
    int v[3];
    for (int corner = 0; corner < 3; ++corner) {
      const int n = from->TriangleVertex(t, corner);
      const plat::Vec3 p = from->VertexCoords(n);
      const plat::Vec3 q = plat::TransformPoint(p.x, p.y, p.z, source, targetMesh);
      v[corner] = target->AddVertex(q.x, q.y, q.z, from->VertexU(n), from->VertexV(n), 0);
      target->SetVertexColour(v[corner], float(red), float(green), float(blue), alpha);
    }
    target->AddTriangle(v[0], v[1], v[2]);
  }
  return 0;
}
