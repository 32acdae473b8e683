#include "geometry/assemble.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <limits>
#include <string_view>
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
  std::string_view classes[4];  // empty where a row names fewer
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
  for (const std::string_view c : row.classes)
    if (!c.empty() && className == QLatin1String(c.data(), qsizetype(c.size()))) return true;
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

// PreviewNormal, here for the face loop to have it inline: a call there would make every
// four-lane register the loop keeps live go through memory.
inline plat::Vec3 SceneUnitNormal(float fileNx, float fileNy, float fileNz) {
  const float nx = fileNx, ny = fileNz, nz = fileNy;
  const double lengthSquared = double(nx) * nx + double(ny) * ny + double(nz) * nz;
  if (!(lengthSquared > 0.0) || !std::isfinite(lengthSquared)) return {0, 1, 0};
  const float factor = float(1.0 / std::sqrt(lengthSquared));
  return {nx * factor, ny * factor, nz * factor};
}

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

// What a face's shader decides, worked out once per shader record of the file.
struct ShaderTable {
  std::vector<char> excluded;
  std::vector<std::array<float, 3>> colour;  // 0 to 1
  int Count() const { return int(excluded.size()); }
};

ShaderTable ClassifyShaders(int shaderCount, const QStringList& excludes) {
  ShaderTable t;
  const auto n = std::size_t(std::clamp(shaderCount, 0, kBspShaderEntries));
  t.excluded.assign(n, 0);
  t.colour.resize(n);
  for (std::size_t s = 0; s < n; ++s) {
    const QString& name = BSP_ShaderName[s];
    for (const QString& word : excludes)
      if (name.contains(word)) {
        t.excluded[s] = 1;
        break;
      }
    const auto rgb = ShaderKeywordColour(name);
    t.colour[s] = {float(rgb[0]) / 255.f, float(rgb[1]) / 255.f, float(rgb[2]) / 255.f};
  }
  return t;
}

// Hands out each face of the models' ranges once, in the order the models first name it: a
// face that a later model names again is passed over without being looked at, so the walk
// costs what the file holds (its faces and models) however often the ranges overlap.
class FaceWalk {
 public:
  explicit FaceWalk(int faceCount) : next_(std::size_t(faceCount) + 1) {
    for (std::size_t f = 0; f < next_.size(); ++f) next_[f] = int(f);
  }
  // Calls visit(f) for every face of [first, last] not handed out before, in order.
  template <typename Visit>
  void Range(int first, int last, Visit&& visit) {
    if (first > last) return;
    for (int f = Unvisited(first); f <= last; f = Unvisited(f + 1)) {
      next_[std::size_t(f)] = f + 1;
      visit(f);
    }
  }

 private:
  // The first face from f on not handed out yet (the face count when none is left).
  int Unvisited(int f) {
    while (next_[std::size_t(f)] != f) {
      const int up = next_[std::size_t(next_[std::size_t(f)])];
      next_[std::size_t(f)] = up;
      f = up;
    }
    return f;
  }
  std::vector<int> next_;  // a face's entry leads on to later faces once it is handed out
};

// Loader frames at most once per 10 ms of the build's own time: the 10 ms count from the end
// of the previous frame, so however long a frame takes, the build between frames goes on.
class LoaderPacer {
 public:
  LoaderPacer() : next_(plat::CoarseMilliSecs()) {}
  void Tick() {
    if (!ClockPassed(plat::CoarseMilliSecs(), next_)) return;
    LoaderFrame();
    next_ = plat::CoarseMilliSecs() + 10;
  }

 private:
  int next_;
};

// The current surface pair of PreviewSolid and PreviewColoured. Faces are written straight
// into the surfaces' storage as unshared vertices (white for the solid mesh, the face's colour
// for the coloured one), made as AddVertex and SetVertexColour would make them. Each pair gets
// its room appended when it opens and is cut to the vertices written when it closes, when its
// triangles, three consecutive vertices each, are added; the room is never drawn, as the
// meshes stay hidden while they are built.
class MapMeshWriter {
 public:
  // `candidates`: the corners the walk may still bring, to give each surface its room once.
  explicit MapMeshWriter(qint64 candidates) : unplaced_(candidates) { Open(); }

  int Held() const { return held_; }
  // Closes the current pair and starts the next one.
  void Split() {
    Close();
    Open();
  }
  // Adds a face's corners (`count` entries of `index`, counted from `firstVert`) and widens
  // `box`. A corner outside the file's vertices or with a non-finite position makes the face
  // damaged: false, nothing added, `box` unchanged. A face that would take a surface holding
  // vertices past 16-bit vertex numbers goes to a new pair.
  bool AddFace(const FileVertices& a, const int* index, qint64 firstVert, int count, const std::array<float, 3>& rgb,
               Box& box, NormalCache& normals) {
    if (!MakeRoom(count) ||
        !Write(a, index, firstVert, std::size_t(count), rgb, solid_.at + held_, coloured_.at + held_, box, normals))
      return false;
    const int held = held_;
    held_ += count;
    unplaced_ -= count;
    if (FaceStartsNewSurface(held, count)) MoveLastFaceToNewPair(held, count);
    return true;
  }
  void Finish() { Close(); }

 private:
  // One surface of the pair and where its storage starts.
  struct Target {
    plat::Surface* surface = nullptr;
    plat::Surface::Vertex* at = nullptr;
  };

  static bool Write(const FileVertices& a, const int* index, qint64 firstVert, std::size_t count,
                    const std::array<float, 3>& rgb, plat::Surface::Vertex* solid, plat::Surface::Vertex* coloured,
                    Box& box, NormalCache& normals) {
    // Held apart from the output: stores into the surfaces cannot change them.
    const float* __restrict x = a.x;
    const float* __restrict y = a.y;
    const float* __restrict z = a.z;
    const float* __restrict s = a.s;
    const float* __restrict t = a.t;
    const qint64 vertexCount = a.count;
#if defined(__SSE2__)
    // The loop below with a vertex's parts as four-lane registers, the box as two of them
    // (lanes x, z, y: scene axes) and the normal cache in registers: what it stores and what
    // the box becomes are the same to the bit.
    static_assert(sizeof(plat::Surface::Vertex) == 16 * sizeof(float));
    const __m128 ones = _mm_set1_ps(1);
    const __m128 rgbOne = _mm_setr_ps(rgb[0], rgb[1], rgb[2], 1);
    const __m128 blueOne = _mm_shuffle_ps(rgbOne, rgbOne, _MM_SHUFFLE(3, 3, 3, 2));
    __m128 lo = _mm_setr_ps(box.minX, box.minZ, box.minY, 0);
    __m128 hi = _mm_setr_ps(box.maxX, box.maxZ, box.maxY, 0);
    std::uint32_t raw0 = normals.raw[0], raw1 = normals.raw[1], raw2 = normals.raw[2];
    __m128 unit = _mm_setr_ps(normals.unit.x, normals.unit.y, normals.unit.z, 0);
    bool whole = true;
    for (std::size_t k = 0; k < count; ++k) {
      const qint64 c = firstVert + index[k];
      if (c < 0 || c >= vertexCount) {
        whole = false;
        break;
      }
      const auto ci = std::size_t(c);
      const __m128 p = _mm_setr_ps(x[ci], z[ci], y[ci], 0);
      const __m128 zeroIfFinite = _mm_sub_ps(p, p);  // NaN in a lane holding an infinity or NaN
      if (_mm_movemask_ps(_mm_cmpunord_ps(zeroIfFinite, zeroIfFinite)) != 0) {
        whole = false;
        break;
      }
      // minps and maxps take the second operand unless the first is smaller (larger): what
      // std::min(box, p) and std::max(box, p) give.
      lo = _mm_min_ps(p, lo);
      hi = _mm_max_ps(p, hi);
      std::uint32_t r0, r1, r2;
      std::memcpy(&r0, a.nx + ci, 4);
      std::memcpy(&r1, a.ny + ci, 4);
      std::memcpy(&r2, a.nz + ci, 4);
      if (r0 != raw0 || r1 != raw1 || r2 != raw2) {
        const plat::Vec3 n = SceneUnitNormal(a.nx[ci], a.ny[ci], a.nz[ci]);
        unit = _mm_setr_ps(n.x, n.y, n.z, 0);
        raw0 = r0, raw1 = r1, raw2 = r2;
      }
      const __m128 uv = _mm_setr_ps(s[ci], t[ci], 0, 0);
      // x, y, z, nx | ny, nz, red, green | blue, alpha, u, v | w, u, v, w (scene axes)
      const __m128 zAndNx = _mm_shuffle_ps(p, unit, _MM_SHUFFLE(0, 0, 2, 2));
      const __m128 first = _mm_shuffle_ps(p, zAndNx, _MM_SHUFFLE(2, 0, 1, 0));
      const __m128 last = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(2, 1, 0, 2));
      auto* out = reinterpret_cast<float*>(solid + k);
      _mm_storeu_ps(out, first);
      _mm_storeu_ps(out + 4, _mm_shuffle_ps(unit, ones, _MM_SHUFFLE(0, 0, 2, 1)));
      _mm_storeu_ps(out + 8, _mm_movelh_ps(ones, uv));
      _mm_storeu_ps(out + 12, last);
      out = reinterpret_cast<float*>(coloured + k);
      _mm_storeu_ps(out, first);
      _mm_storeu_ps(out + 4, _mm_shuffle_ps(unit, rgbOne, _MM_SHUFFLE(1, 0, 2, 1)));
      _mm_storeu_ps(out + 8, _mm_movelh_ps(blueOne, uv));
      _mm_storeu_ps(out + 12, last);
    }
    normals.raw[0] = raw0, normals.raw[1] = raw1, normals.raw[2] = raw2;
    alignas(16) float u[4];
    _mm_store_ps(u, unit);
    normals.unit = {u[0], u[1], u[2]};
    if (!whole) return false;
    alignas(16) float l[4], h[4];
    _mm_store_ps(l, lo);
    _mm_store_ps(h, hi);
    box = {l[0], l[2], l[1], h[0], h[2], h[1]};
    return true;
#else
    Box b = box;
    const float red = rgb[0], green = rgb[1], blue = rgb[2];
    for (std::size_t k = 0; k < count; ++k) {
      const qint64 c = firstVert + index[k];
      if (c < 0 || c >= vertexCount) return false;
      const auto ci = std::size_t(c);
      const float px = x[ci], py = y[ci], pz = z[ci];
      if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(pz)) return false;
      b.minX = std::min(b.minX, px), b.maxX = std::max(b.maxX, px);
      b.minY = std::min(b.minY, py), b.maxY = std::max(b.maxY, py);
      b.minZ = std::min(b.minZ, pz), b.maxZ = std::max(b.maxZ, pz);
      const plat::Vec3 n = normals.Of(a, ci);
      const float u = s[ci], v = t[ci];
      solid[k] = {px, pz, py, n.x, n.y, n.z, 1, 1, 1, 1, u, v, 0, u, v, 0};
      coloured[k] = {px, pz, py, n.x, n.y, n.z, red, green, blue, 1, u, v, 0, u, v, 0};
    }
    box = b;
    return true;
#endif
  }

  // Room in both surfaces for `count` more vertices after those held; false when a surface
  // cannot take them.
  bool MakeRoom(int count) {
    if (qint64(held_) + count <= room_) return true;
    const int more = int(qint64(held_) + count - room_);
    plat::Surface::Vertex* solid = solid_.surface->AppendVertexRoom(more);
    plat::Surface::Vertex* coloured = coloured_.surface->AppendVertexRoom(more);
    // Both surfaces hold room_ vertices, so they refuse the same counts.
    if (!solid || !coloured) return false;
    solid_.at = solid - room_;
    coloured_.at = coloured - room_;
    room_ += more;
    return true;
  }

  void MoveLastFaceToNewPair(int held, int count) {
    const std::vector<plat::Surface::Vertex> solid(solid_.at + held, solid_.at + held + count);
    const std::vector<plat::Surface::Vertex> coloured(coloured_.at + held, coloured_.at + held + count);
    held_ = held;
    Split();
    if (!MakeRoom(count)) return;
    std::copy(solid.begin(), solid.end(), solid_.at);
    std::copy(coloured.begin(), coloured.end(), coloured_.at);
    held_ = count;
  }

  // Every surface pair gets its room once when it starts: growing 64-byte vertices by
  // doubling copies them again and again. The room is what the remaining candidate faces
  // could still bring, at most one surface's worth (a face that does not fit just grows it).
  void Open() {
    solid_ = {solid_.surface ? Selection.PreviewSolid->CreateSurface() : Selection.PreviewSolid->GetSurface(1)};
    coloured_ = {coloured_.surface ? Selection.PreviewColoured->CreateSurface()
                                   : Selection.PreviewColoured->GetSurface(1)};
    held_ = room_ = 0;
    MakeRoom(int(std::clamp<qint64>(unplaced_, 0, kSurfaceVertexLimit)));
  }
  void Close() {
    for (const Target& t : {solid_, coloured_}) {
      t.surface->KeepVertices(held_);
      t.surface->AddTriangleRun(0, held_ / 3);
    }
  }

  qint64 unplaced_;
  Target solid_, coloured_;
  int held_ = 0;  // vertices written to the current pair
  int room_ = 0;  // vertices the current pair's surfaces hold, written or not
};

// The face walk: every model's faces in model order, each face once, into the map meshes.
Box BuildMapMeshes(const TBSP& bsp, int indexRecords) {
  const ShaderTable shaders = ClassifyShaders(bsp.BSP_TextureCount, bsp.BSP_TextureExcludes);
  // Only the records this file holds are used; later entries of the arrays belong to older maps.
  const int faceCount = std::clamp(bsp.BSP_FaceCount, 0, kBspFaceEntries);
  const qint64 indexCount = std::clamp(indexRecords, 0, kBspVertexEntries);
  const FileVertices file{
      BSP_VertexX.data(),    BSP_VertexY.data(),    BSP_VertexZ.data(),
      BSP_VertexTexS.data(), BSP_VertexTexT.data(), BSP_VertexNX.data(),
      BSP_VertexNY.data(),   BSP_VertexNZ.data(),   std::clamp(bsp.BSP_VertexCount, 0, kBspVertexEntries)};
  const int* index = BSP_Index.data();
  const int* type = BSP_FaceType.data();
  const int* numIndexes = BSP_FaceNumIndexes.data();

  qint64 candidates = 0;
  for (int f = 0; f < faceCount; ++f)
    if (type[f] == 1 || type[f] == 3) candidates += std::max(numIndexes[f], 0);

  Box box{bsp.BSP_MinX, bsp.BSP_MinY, bsp.BSP_MinZ, bsp.BSP_MaxX, bsp.BSP_MaxY, bsp.BSP_MaxZ};
  NormalCache normals;
  MapMeshWriter meshes(candidates);
  LoaderPacer loader;
  FaceWalk walk(faceCount);
  auto buildFace = [&](int f) {
    loader.Tick();
    const auto fi = std::size_t(f);
    if (type[fi] != 1 && type[fi] != 3) return;
    if (meshes.Held() > kSurfaceSplitVertices) meshes.Split();
    const int shader = BSP_FaceShader[fi];
    if (shader < 0 || shader >= shaders.Count()) return;  // damaged: no such shader record
    if (shaders.excluded[std::size_t(shader)]) return;
    // A damaged face (indexes or corners outside this file's records, an incomplete
    // triangle) contributes nothing at all.
    const qint64 firstIndex = BSP_FaceFirstIndex[fi];
    const qint64 count = numIndexes[fi];
    if (firstIndex < 0 || count <= 0 || count % 3 != 0 || firstIndex + count > indexCount) return;
    meshes.AddFace(file, index + firstIndex, BSP_FaceFirstVert[fi], int(count), shaders.colour[std::size_t(shader)],
                   box, normals);
  };
  for (int m = 0; m < bsp.BSP_ModelCount && m < kBspModelEntries; ++m) {
    const int first = std::max(BSP_ModelFirstFace[std::size_t(m)], 0);
    const int last = std::min(BSP_ModelLastFace[std::size_t(m)], faceCount - 1);
    walk.Range(first, last, buildFace);
  }
  meshes.Finish();
  return box;
}

// The built triangles and vertices, summed over the solid mesh's surfaces.
void CountBuiltGeometry(TBSP& bsp) {
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
    const plat::Surface* surface = Selection.PreviewSolid->GetSurface(s);
    bsp.BSP_Tris += surface->CountTriangles();
    bsp.BSP_Vert += surface->CountVertices();
  }
}

// Integer bounds, sizes and centring offsets from the box; the map meshes moved by them.
void CentreMapMeshes(TBSP& bsp, const Box& box) {
  bsp.BSP_MinX = box.minX, bsp.BSP_MinY = box.minY, bsp.BSP_MinZ = box.minZ;
  bsp.BSP_MaxX = box.maxX, bsp.BSP_MaxY = box.maxY, bsp.BSP_MaxZ = box.maxZ;
  bsp.BSP_X1 = TruncBound(bsp.BSP_MinX);
  bsp.BSP_X2 = TruncBound(bsp.BSP_MaxX);
  bsp.BSP_Y1 = TruncBound(bsp.BSP_MinY);
  bsp.BSP_Y2 = TruncBound(bsp.BSP_MaxY);
  bsp.BSP_Z1 = TruncBound(bsp.BSP_MinZ);
  bsp.BSP_Z2 = TruncBound(bsp.BSP_MaxZ);
  bsp.BSP_MapSizeX = std::abs(bsp.BSP_X1) + std::abs(bsp.BSP_X2);
  bsp.BSP_MapSizeY = std::abs(bsp.BSP_Y1) + std::abs(bsp.BSP_Y2);
  bsp.BSP_MapSizeZ = std::abs(bsp.BSP_Z1) + std::abs(bsp.BSP_Z2);
  bsp.BSP_OffX = bsp.BSP_MapSizeX / 2 - bsp.BSP_X2;
  bsp.BSP_OffZ = bsp.BSP_MapSizeY / 2 - bsp.BSP_Y2;
  Selection.PreviewSolid->SetPosition(float(bsp.BSP_OffX), 0, float(bsp.BSP_OffZ));
  Selection.PreviewColoured->SetPosition(float(bsp.BSP_OffX), 0, float(bsp.BSP_OffZ));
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

plat::Vec3 PreviewNormal(float fileNx, float fileNy, float fileNz) { return SceneUnitNormal(fileNx, fileNy, fileNz); }

void CreatePreviewMeshes() {
  Selection.PreviewSolid = plat::CreateMesh(Scene.WorldPivot);
  Selection.PreviewColoured = plat::CreateMesh(Scene.WorldPivot);
  Selection.PreviewMarkers = plat::CreateMesh(Scene.WorldPivot);
  Selection.PreviewSolid->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
  Selection.PreviewColoured->SetFx(plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  Selection.PreviewMarkers->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  Selection.PreviewSolid->CreateSurface();
  Selection.PreviewColoured->CreateSurface();
}

int TBSP::Q3BSP_AssembleModel() {
  AllocateBSPArrays();
  CreatePreviewMeshes();
  const Box box = BuildMapMeshes(*this, indexCount_);
  CountBuiltGeometry(*this);
  CentreMapMeshes(*this, box);
  PlaceEntityMarkers(*this);
  return 0;
}

void PlaceEntityMarkers(const TBSP& bsp) {
  plat::Mesh* templateA = plat::CreateCube(Scene.WorldPivot);
  plat::Mesh* templateB = plat::CreateCube(Scene.WorldPivot);
  plat::Surface* surface = Selection.PreviewMarkers ? Selection.PreviewMarkers->CreateSurface() : nullptr;
  const plat::Surface* cube = templateA->GetSurface(1);
  const int boxVertices = cube ? cube->CountTriangles() * 3 : 0;
  const float offX = float(bsp.BSP_OffX), offZ = float(bsp.BSP_OffZ);

  for (auto it = BSP_EntityList.begin(); it != BSP_EntityList.end();) {
    const auto* entity = dynamic_cast<const TBSPentity*>(it->get());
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
        surface = Selection.PreviewMarkers->CreateSurface();
      MergeMeshIntoSurface(box, surface, Selection.PreviewMarkers, row.r, row.g, row.b, 1.0f);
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
  if (corners <= 0) return 0;
  const plat::Surface::VertexList& verts = from->Vertices();
  const plat::Surface::IndexList& tris = from->Indices();
  // Corner c's vertex as TriangleVertex and the vertex getters find it: none when its number
  // lies outside the surface's vertices (the getters then give 0).
  auto vertex = [&](int c) -> const plat::Surface::Vertex* {
    const std::uint32_t n = tris[std::size_t(c)];
    return n < verts.size() ? &verts[n] : nullptr;
  };
  static std::vector<plat::Vec3> points;  // reused box after box
  points.resize(std::size_t(corners));
  for (int c = 0; c < corners; ++c) {
    const plat::Surface::Vertex* p = vertex(c);
    points[std::size_t(c)] = p ? plat::Vec3{p->x, p->y, p->z} : plat::Vec3{};
  }
  plat::TransformPoints(points.data(), corners, source, targetMesh);
  const int base = target->CountVertices();
  plat::Surface::Vertex* out = target->AppendVertexRoom(corners);
  if (!out) return 0;
  // As AddVertex and SetVertexColour make them.
  const float r = float(red) / 255.f, g = float(green) / 255.f, b = float(blue) / 255.f;
  for (int c = 0; c < corners; ++c) {
    const plat::Surface::Vertex* p = vertex(c);
    const float u = p ? p->u0 : 0, v = p ? p->v0 : 0;
    const plat::Vec3& q = points[std::size_t(c)];
    out[c] = {q.x, q.y, q.z, 0, 0, 0, r, g, b, alpha, u, v, 0, u, v, 0};
  }
  target->AddTriangleRun(base, corners / 3);
  return 0;
}
