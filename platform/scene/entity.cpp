#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/scene/internal.h"

namespace plat {

using namespace scene_math;
using scene_internal::Kit;

namespace scene_internal {

// Built on the first call, so an entity constructed during static initialization already finds its
// lists.
KitState& Kit() {
  static KitState k;
  return k;
}

M4 ToM4(const std::array<double, 16>& a) {
  M4 r;
  r.m = a;
  return r;
}

struct Access {
  static const std::array<double, 16>& World(const Entity& e) { return e.WorldD(); }
};

// Returns a copy, so a result the caller holds does not change when the entity is moved later,
// unlike the reference WorldD gives.
M4 WorldOf(const Entity& e) { return ToM4(Access::World(e)); }

}  // namespace scene_internal

using scene_internal::ToM4;
using scene_internal::WorldOf;

namespace {

// Keeps the order of the rest, which matters for cameras and lights, and does nothing when the
// entity is not in the list.
void Unlink(std::vector<Entity*>& list, const Entity* e) {
  list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

// Scale acts first, then rotation, then translation. With scale 2, yaw 90 and position (5, 0, 0),
// the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, 2), then (5, 0, 2).
M4 LocalMatrix(const Vec3& p, const Vec3& r, const Vec3& s) {
  return Mul(Translate(p.x, p.y, p.z), Mul(scene_math::Rotation(r.x, r.y, r.z), ScaleM(s.x, s.y, s.z)));
}

M4 ParentWorld(const Entity* e) { return e->Parent() ? WorldOf(*e->Parent()) : M4{}; }

// The rotation part of a matrix with its scale removed.
M4 RotationPart(const M4& a) {
  // Going through angles gives a true rotation even when the input is sheared or has a zero-length
  // axis, so the inverse SetRotation takes of it always exists.
  std::array<double, 3> p, r, s;
  Decompose(a, p, r, s);
  return scene_math::Rotation(r[0], r[1], r[2]);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entity

Entity::Entity() { Kit().roots.push_back(this); }

// Deleting an entity deletes its whole subtree. The loop ends only because each child's destructor
// removes it from children_, so that step must stay in the destructor.
Entity::~Entity() {
  while (!children_.empty()) delete children_.back();  // each child unlinks itself
  if (parent_)
    Unlink(parent_->children_, this);
  else
    Unlink(Kit().roots, this);
  // The derived part is already destroyed here and can't be asked for its type, so both lists are
  // searched for every entity.
  Unlink(Kit().cameras, this);
  Unlink(Kit().lights, this);
}

// A dirty entity has only dirty descendants: a cache is rebuilt from its ancestors' caches.
void Entity::Invalidate() {
  // Stopping here relies on the rule above: everything below is dirty already. It also makes a run
  // of setter calls on one entity cheap, since only the first walks the subtree.
  if (worldDirty_) return;
  worldDirty_ = true;
  for (Entity* c : children_) c->Invalidate();
}

const std::array<double, 16>& Entity::WorldD() const {
  if (worldDirty_) {
    const M4 local = LocalMatrix(pos_, rot_, scale_);
    // The recursive call cleans the parent before this entity's own flag is cleared, so a clean
    // entity never sits below a dirty one.
    world_ = (parent_ ? Mul(ToM4(parent_->WorldD()), local) : local).m;
    worldDirty_ = false;
  }
  return world_;
}

// Narrows to float only at the end; chains of parents are multiplied in double so that rounding
// does not build up from level to level.
std::array<float, 16> Entity::WorldMatrix() const {
  const auto& w = WorldD();
  std::array<float, 16> f{};
  for (std::size_t i = 0; i < 16; ++i) f[i] = float(w[i]);
  return f;
}

// With keepGlobal the local values are recomputed so that the entity stays where it is in the
// world; without it they are kept and the entity moves into the new parent's frame. A null parent
// makes it a root.
void Entity::SetParent(Entity* parent, bool keepGlobal) {
  if (parent == parent_) return;
  for (Entity* p = parent; p; p = p->parent_)
    if (p == this) return;  // would make a loop
  // Must be read before parent_ changes, since a dirty cache would otherwise be rebuilt from the
  // new parent.
  const M4 world = WorldOf(*this);
  if (parent_)
    Unlink(parent_->children_, this);
  else
    Unlink(Kit().roots, this);
  parent_ = parent;
  if (parent_)
    parent_->children_.push_back(this);
  else
    Kit().roots.push_back(this);
  if (keepGlobal) {
    // Solves parentWorld * local = world. An entity at world x = 5 put under a parent at x = 2
    // gets local x = 3. Only a position, angles and positive scales can be stored, so shear in the
    // result is not kept.
    const M4 local = Mul(Inverse(ParentWorld(this)), world);
    std::array<double, 3> p, r, s;
    Decompose(local, p, r, s);
    pos_ = {float(p[0]), float(p[1]), float(p[2])};
    rot_ = {float(r[0]), float(r[1]), float(r[2])};
    scale_ = {float(s[0]), float(s[1]), float(s[2])};
  }
  Invalidate();
}

void Entity::SetPosition(float x, float y, float z, bool global) {
  if (global && parent_) {
    // Undoes the parent's whole transform, scale included: under a parent at x = 10 with scale 2,
    // a global x of 14 is stored as 2.
    const auto l = Apply(Inverse(WorldOf(*parent_)), x, y, z);
    pos_ = {float(l[0]), float(l[1]), float(l[2])};
  } else {
    pos_ = {x, y, z};
  }
  Invalidate();
}

void Entity::SetRotation(float pitch, float yaw, float roll, bool global) {
  if (global && parent_) {
    // The parent's scale has to be gone before the inverse, or it would stretch the axes that
    // Euler reads the angles from. Under a parent with yaw 90, a global yaw of 120 is stored as
    // 30.
    const M4 local = Mul(Inverse(RotationPart(WorldOf(*parent_))), scene_math::Rotation(pitch, yaw, roll));
    const auto e = Euler(local);
    rot_ = {float(e[0]), float(e[1]), float(e[2])};
  } else {
    rot_ = {pitch, yaw, roll};
  }
  Invalidate();
}

void Entity::SetScale(float x, float y, float z) {
  scale_ = {x, y, z};
  Invalidate();
}

Vec3 Entity::Position(bool global) const {
  if (!global) return pos_;
  const auto& w = WorldD();
  // Elements 12 to 14 are the translation column of the column-major matrix.
  return {float(w[12]), float(w[13]), float(w[14])};
}

Vec3 Entity::Rotation(bool global) const {
  if (!global) return rot_;
  std::array<double, 3> p, r, s;
  // Angles read from the matrix come back in their principal range, so a root set to yaw 370
  // reports 370 locally and 10 globally. Scale is divided out on the way.
  Decompose(ToM4(WorldD()), p, r, s);
  return {float(r[0]), float(r[1]), float(r[2])};
}

void Entity::PointAt(const Entity& target, float roll) {
  const Vec3 a = Position(true), b = target.Position(true);
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
  // Coinciding positions give no direction; the present rotation is kept, where atan2(0, 0) would
  // reset pitch and yaw to 0.
  if (dx == 0 && dy == 0 && dz == 0) return;
  // Signs follow Rotation(): positive pitch looks down and positive yaw turns left. A target 1
  // ahead and 1 below gives pitch 45; one straight along +x gives yaw -90.
  const double pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz)) / kDeg;
  const double yaw = std::atan2(-dx, dz) / kDeg;
  SetRotation(float(pitch), float(yaw), roll, true);
}

// One hidden ancestor is enough to hide an entity, in line with Collect, which stops its descent
// at a hidden entity.
bool Entity::Visible() const {
  for (const Entity* e = this; e; e = e->parent_)
    if (e->hidden_) return false;
  return true;
}

// Takes the children along, so pointers to them are dead afterwards too. Null is accepted, as
// delete ignores it.
void FreeEntity(Entity* entity) { delete entity; }

float EntityDistance(const Entity& a, const Entity& b) {
  const Vec3 p = a.Position(true), q = b.Position(true);
  const double dx = double(p.x) - q.x, dy = double(p.y) - q.y, dz = double(p.z) - q.z;
  return float(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// A null frame stands for world space. With `from` at x = 1 and `to` at x = 3, the origin becomes
// x = 1 in the world and x = -2 in the target frame.
Vec3 TransformPoint(float x, float y, float z, const Entity* from, const Entity* to) {
  std::array<double, 3> w = {x, y, z};
  if (from) w = Apply(WorldOf(*from), x, y, z);
  if (to) w = Apply(Inverse(WorldOf(*to)), w[0], w[1], w[2]);
  return {float(w[0]), float(w[1]), float(w[2])};
}

void TransformPoints(Vec3* points, int count, const Entity* from, const Entity* to) {
  if (!points || count <= 0) return;
  // Both matrices are worked out once for the whole run, which spares an inversion per point; the
  // points are then overwritten in place with what TransformPoint would return.
  const M4 fromWorld = from ? WorldOf(*from) : M4{};
  const M4 toLocal = to ? Inverse(WorldOf(*to)) : M4{};
  for (int i = 0; i < count; ++i) {
    Vec3& p = points[i];
    std::array<double, 3> w = {p.x, p.y, p.z};
    if (from) w = Apply(fromWorld, p.x, p.y, p.z);
    if (to) w = Apply(toLocal, w[0], w[1], w[2]);
    p = {float(w[0]), float(w[1]), float(w[2])};
  }
}

Pivot* CreatePivot(Entity* parent) {
  auto* p = new Pivot;
  // The constructor has listed the pivot as a root; SetParent moves it. Passing false leaves its
  // local values alone, so they count in the parent's frame.
  if (parent) p->SetParent(parent, false);
  return p;
}

// ---------------------------------------------------------------------------------------
// Surface

int Surface::AddVertex(float x, float y, float z, float u, float v, float w) {
  // Starts with a zero normal, opaque white, and the same texture coordinates in both sets.
  verts_.push_back({x, y, z, 0, 0, 0, 1, 1, 1, 1, u, v, w, u, v, w});
  // Two flags because two uploads depend on the data: dirty_ drives Sync, cornersDirty_ drives
  // SyncCorners.
  dirty_ = cornersDirty_ = true;
  return int(verts_.size()) - 1;
}

int Surface::AddTriangle(int v0, int v1, int v2) {
  const int n = CountVertices();
  // A corner outside the surface would read past the vertex buffer when drawn.
  if (v0 < 0 || v1 < 0 || v2 < 0 || v0 >= n || v1 >= n || v2 >= n) return -1;
  tris_.push_back(std::uint32_t(v0));
  tris_.push_back(std::uint32_t(v1));
  tris_.push_back(std::uint32_t(v2));
  dirty_ = cornersDirty_ = true;
  return CountTriangles() - 1;
}

namespace {
// Grows a vector to hold `more` further elements; repeated small calls still grow it
// geometrically instead of by the same few elements each time.
template <typename List>
void ReserveMore(List& a, std::size_t more) {
  // With 100 elements in a capacity of 100, asking for 1 more reserves 150, not 101.
  const std::size_t need = a.size() + more;
  if (need > a.capacity()) a.reserve(std::max(need, a.capacity() + a.capacity() / 2));
}
}  // namespace

// The counts are additions to what is there, not totals; negative ones count as 0.
void Surface::Reserve(int vertices, int triangles) {
  ReserveMore(verts_, std::size_t(std::max(vertices, 0)));
  ReserveMore(tris_, std::size_t(std::max(triangles, 0)) * 3);
}

int Surface::AddVertices(const Vertex* vertices, int count) {
  const std::size_t first = verts_.size();
  // The sign is tested before the cast, which would turn a negative count into a huge one. The
  // upper limit keeps every vertex index within the int that is returned.
  if (count < 0 || (count > 0 && !vertices) || first + std::size_t(count) > std::size_t(INT32_MAX)) return -1;
  if (count == 0) return int(first);
  // This may move the storage, so the source array must not lie inside this surface's own
  // vertices.
  ReserveMore(verts_, std::size_t(count));
  verts_.insert(verts_.end(), vertices, vertices + count);
  dirty_ = cornersDirty_ = true;
  return int(first);
}

Surface::Vertex* Surface::AppendVertexRoom(int count) {
  const std::size_t first = verts_.size();
  if (count <= 0 || first + std::size_t(count) > std::size_t(INT32_MAX)) return nullptr;
  ReserveMore(verts_, std::size_t(count));
  verts_.resize(first + std::size_t(count));
  dirty_ = cornersDirty_ = true;
  return verts_.data() + first;
}

void Surface::KeepVertices(int count) {
  if (count < 0 || std::size_t(count) >= verts_.size()) return;
  verts_.resize(std::size_t(count));
  dirty_ = cornersDirty_ = true;
}

int Surface::AddTriangleRun(int firstVertex, int count) {
  const std::size_t first = tris_.size() / 3;
  if (count < 0 || firstVertex < 0) return -1;
  if (count == 0) return int(first);
  const std::size_t n = std::size_t(count) * 3;
  if (std::size_t(firstVertex) + n > verts_.size()) return -1;
  ReserveMore(tris_, n);
  const std::size_t at = tris_.size();
  tris_.resize(at + n);
  std::uint32_t* out = tris_.data() + at;
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint32_t(firstVertex) + std::uint32_t(i);
  dirty_ = cornersDirty_ = true;
  return int(first);
}

int Surface::AddTriangles(const std::uint32_t* corners, int count) {
  const std::size_t first = tris_.size() / 3;
  if (count < 0 || (count > 0 && !corners)) return -1;
  if (count == 0) return int(first);
  // A corner outside the surface would read past the vertex buffer when drawn.
  const std::size_t n = std::size_t(count) * 3;
  const std::uint32_t vertexCount = std::uint32_t(verts_.size());
  std::uint32_t highest = 0;
  // The corners are unsigned, so their maximum alone decides whether all are in range. It is found
  // before anything is stored, so a refused call leaves the surface as it was.
  for (std::size_t i = 0; i < n; ++i) highest = std::max(highest, corners[i]);
  if (highest >= vertexCount) return -1;
  ReserveMore(tris_, n);
  tris_.insert(tris_.end(), corners, corners + n);
  dirty_ = cornersDirty_ = true;
  return int(first);
}

// An empty fallback turns into a plain return for the setters, while the getters pass the value to
// give for a bad index.
#define PLAT_VERTEX_OR(v, fallback) \
  if ((v) < 0 || (v) >= CountVertices()) return fallback;

void Surface::SetVertexCoords(int v, float x, float y, float z) {
  PLAT_VERTEX_OR(v, )
  auto& p = verts_[std::size_t(v)];
  p.x = x, p.y = y, p.z = z;
  dirty_ = cornersDirty_ = true;
}

void Surface::SetVertexNormal(int v, float nx, float ny, float nz) {
  PLAT_VERTEX_OR(v, )
  auto& p = verts_[std::size_t(v)];
  p.nx = nx, p.ny = ny, p.nz = nz;
  dirty_ = cornersDirty_ = true;
}

void Surface::SetVertexColour(int v, float r, float g, float b, float a) {
  PLAT_VERTEX_OR(v, )
  auto& p = verts_[std::size_t(v)];
  // Colours come in as 0 to 255 and are stored as 0 to 1; alpha is already 0 to 1 and is stored
  // unscaled.
  p.r = r / 255.f, p.g = g / 255.f, p.b = b / 255.f, p.a = a;
  dirty_ = cornersDirty_ = true;
}

void Surface::SetVertexTexCoords(int v, float u, float vv, float w, int set) {
  PLAT_VERTEX_OR(v, )
  auto& p = verts_[std::size_t(v)];
  // Any set other than 1 means the first one, which is also the only one Sync packs for the GPU.
  if (set == 1)
    p.u1 = u, p.v1 = vv, p.w1 = w;
  else
    p.u0 = u, p.v0 = vv, p.w0 = w;
  dirty_ = cornersDirty_ = true;
}

Vec3 Surface::VertexCoords(int v) const {
  PLAT_VERTEX_OR(v, {})
  const auto& p = verts_[std::size_t(v)];
  return {p.x, p.y, p.z};
}

Vec3 Surface::VertexNormal(int v) const {
  PLAT_VERTEX_OR(v, {})
  const auto& p = verts_[std::size_t(v)];
  return {p.nx, p.ny, p.nz};
}

float Surface::VertexRed(int v) const {
  PLAT_VERTEX_OR(v, 0)
  return verts_[std::size_t(v)].r * 255.f;
}
float Surface::VertexGreen(int v) const {
  PLAT_VERTEX_OR(v, 0)
  return verts_[std::size_t(v)].g * 255.f;
}
float Surface::VertexBlue(int v) const {
  PLAT_VERTEX_OR(v, 0)
  return verts_[std::size_t(v)].b * 255.f;
}
float Surface::VertexAlpha(int v) const {
  PLAT_VERTEX_OR(v, 0)
  return verts_[std::size_t(v)].a;
}
float Surface::VertexU(int v, int set) const {
  PLAT_VERTEX_OR(v, 0)
  return set == 1 ? verts_[std::size_t(v)].u1 : verts_[std::size_t(v)].u0;
}
float Surface::VertexV(int v, int set) const {
  PLAT_VERTEX_OR(v, 0)
  return set == 1 ? verts_[std::size_t(v)].v1 : verts_[std::size_t(v)].v0;
}
float Surface::VertexW(int v, int set) const {
  PLAT_VERTEX_OR(v, 0)
  return set == 1 ? verts_[std::size_t(v)].w1 : verts_[std::size_t(v)].w0;
}

#undef PLAT_VERTEX_OR

int Surface::TriangleVertex(int t, int corner) const {
  // The 0 for a bad request is also a valid vertex index, so callers have to check the range
  // themselves.
  if (t < 0 || t >= CountTriangles() || corner < 0 || corner > 2) return 0;
  return int(tris_[std::size_t(t) * 3 + std::size_t(corner)]);
}

Surface::~Surface() {
  // Buffer names can only be deleted with a context current, and GLEW's function pointer is null
  // until the entry points are loaded.
  if ((vbo_ || ibo_ || cornerVbo_) && scene_internal::ContextCurrent() && glDeleteBuffers) {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (cornerVbo_) glDeleteBuffers(1, &cornerVbo_);
  }
}

bool Surface::SyncCorners() {
  // The marks hold one entry per vertex: a surface grown or cut since they were made needs
  // new ones, whichever call changed it.
  if (!cornersDirty_ && cornerVerts_ == verts_.size() && cornerIndices_ == tris_.size()) return cornersMarked_;
  cornersDirty_ = false;
  cornerVerts_ = verts_.size();
  cornerIndices_ = tris_.size();
  cornersMarked_ = false;
  if (!glGenBuffers) return false;
  // Greedy: each corner takes the lowest mark its triangle has not given yet. Triangles with
  // vertices of their own always succeed; shared vertices may leave no mark free.
  constexpr std::uint8_t kNone = 3;
  std::vector<std::uint8_t> mark(verts_.size(), kNone);
  for (std::size_t t = 0; t + 2 < tris_.size(); t += 3) {
    std::uint8_t* m[3] = {&mark[tris_[t]], &mark[tris_[t + 1]], &mark[tris_[t + 2]]};
    for (std::uint8_t* v : m) {
      if (*v != kNone) continue;
      unsigned taken = 0;
      for (const std::uint8_t* w : m) taken |= *w != kNone ? 1u << *w : 0u;
      *v = !(taken & 1u) ? 0 : !(taken & 2u) ? 1 : 2;
    }
    if (*m[0] == *m[1] || *m[1] == *m[2] || *m[0] == *m[2]) return false;
  }
  std::vector<std::int16_t> st(verts_.size() * 2, 0);
  for (std::size_t i = 0; i < mark.size(); ++i)
    if (mark[i] < 2) st[i * 2 + mark[i]] = 1;
  if (!cornerVbo_) glGenBuffers(1, &cornerVbo_);
  glBindBuffer(GL_ARRAY_BUFFER, cornerVbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(st.size() * sizeof(std::int16_t)), st.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  cornersMarked_ = true;
  return true;
}

namespace {
// What the GPU gets per vertex: position, normal, colour bytes, texture coordinates.
struct PackedVertex {
  // Byte offsets are 0 for the position, 12 for the normal, 24 for the colour and 28 for the
  // texture coordinates.
  float x, y, z, nx, ny, nz;
  std::uint8_t r, g, b, a;
  float u, v;
};
// DrawSurface writes this stride and these offsets as plain numbers, so both places have to change
// together.
static_assert(sizeof(PackedVertex) == 36);

// Rounds to the nearest step and clamps: 0.5 gives 128, and 1 gives 255.
std::uint8_t ToByte(float f) { return std::uint8_t(std::clamp(f * 255.f + 0.5f, 0.f, 255.f)); }
}  // namespace

// Uploads vertices and indices when something changed. A dirty surface needs a current context
// here.
void Surface::Sync() {
  if (!dirty_) return;
  if (!glGenBuffers) {  // no vertex buffers: drawn from client arrays
    // The buffer names stay 0, which sends DrawSurface to the vertex array in memory, so there is
    // nothing to upload.
    dirty_ = false;
    return;
  }
  if (!vbo_) glGenBuffers(1, &vbo_);
  if (!ibo_) glGenBuffers(1, &ibo_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // Only sets the size; the vertices follow in pieces, so the packed copy in memory never exceeds
  // 65536 * 36 bytes. 100000 vertices go up as 65536 and then 34464.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * sizeof(PackedVertex)), nullptr, GL_STATIC_DRAW);
  constexpr std::size_t kChunk = 65536;
  std::vector<PackedVertex> chunk;
  chunk.reserve(std::min(kChunk, verts_.size()));
  for (std::size_t first = 0; first < verts_.size(); first += kChunk) {
    const std::size_t n = std::min(kChunk, verts_.size() - first);
    chunk.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const Vertex& s = verts_[first + i];
      chunk.push_back(
          {s.x, s.y, s.z, s.nx, s.ny, s.nz, ToByte(s.r), ToByte(s.g), ToByte(s.b), ToByte(s.a), s.u0, s.v0});
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(first * sizeof(PackedVertex)), GLsizeiptr(n * sizeof(PackedVertex)),
                    chunk.data());
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(tris_.size() * sizeof(std::uint32_t)), tris_.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  vboVerts_ = verts_.size();
  iboCount_ = tris_.size();
  dirty_ = false;
}

// ---------------------------------------------------------------------------------------
// Mesh, cube, sprite

Mesh::~Mesh() = default;

Surface* Mesh::CreateSurface(const BrushRef& brush) {
  // The mesh owns each surface through its own pointer, so the one returned stays good when the
  // list grows.
  surfaces_.emplace_back(new Surface(this));
  Surface* s = surfaces_.back().get();
  // Only the brush's first texture and its frame are taken over.
  if (brush) {
    s->texture_ = brush->GetTexture(0);
    s->frame_ = brush->TextureFrame(0);
  }
  return s;
}

// Surfaces count from 1; index 0 or one past the end gives null.
Surface* Mesh::GetSurface(int index) const {
  return index >= 1 && index <= CountSurfaces() ? surfaces_[std::size_t(index - 1)].get() : nullptr;
}

// Kept as 0 to 255; DrawItem divides by 255. Alpha is set apart, on a scale of 0 to 1.
void Mesh::SetColour(float r, float g, float b) { r_ = r, g_ = g, b_ = b; }
void Mesh::SetAlpha(float a) { a_ = a; }
void Mesh::SetTexture(const TextureRef& texture, int frame) { texture_ = texture, frame_ = frame; }

Mesh* CreateMesh(Entity* parent) {
  auto* m = new Mesh;
  if (parent) m->SetParent(parent, false);
  return m;
}

// Spans -1 to 1 on each axis. Each side has four vertices of its own, 24 in all, because a corner
// needs a different normal on each of the three sides it belongs to.
Mesh* CreateCube(Entity* parent) {
  Mesh* m = CreateMesh(parent);
  Surface* s = m->CreateSurface();
  // Each side's corners as seen from outside: bottom-left, top-left, top-right, bottom-right.
  struct Side {
    float c[4][3];
    float n[3];
  };
  static const Side sides[6] = {
      {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {0, 0, -1}},
      {{{1, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}}, {0, 0, 1}},
      {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {1, 0, 0}},
      {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}, {-1, 0, 0}},
      {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, {0, 1, 0}},
      {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}, {0, -1, 0}},
  };
  static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (const Side& side : sides) {
    int v[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = s->AddVertex(side.c[i][0], side.c[i][1], side.c[i][2], uv[i][0], uv[i][1], 0);
      s->SetVertexNormal(v[i], side.n[0], side.n[1], side.n[2]);
    }
    // Both triangles run clockwise seen from outside, which ApplyRenderState declares to be the
    // front.
    s->AddTriangle(v[0], v[1], v[2]);
    s->AddTriangle(v[0], v[2], v[3]);
  }
  return m;
}

// A square from -1 to 1 facing -z, so that it looks at the camera once Collect gives it the
// camera's rotation.
Sprite* CreateSprite(Entity* parent) {
  auto* sp = new Sprite;
  if (parent) sp->SetParent(parent, false);
  Surface* s = sp->CreateSurface();
  const int v0 = s->AddVertex(-1, -1, 0, 0, 1, 0);
  const int v1 = s->AddVertex(-1, 1, 0, 0, 0, 0);
  const int v2 = s->AddVertex(1, 1, 0, 1, 0, 0);
  const int v3 = s->AddVertex(1, -1, 0, 1, 1, 0);
  for (int v : {v0, v1, v2, v3}) s->SetVertexNormal(v, 0, 0, -1);
  s->AddTriangle(v0, v1, v2);
  s->AddTriangle(v0, v2, v3);
  return sp;
}

// ---------------------------------------------------------------------------------------
// Camera and light

Camera::Camera() : viewport_{0, 0, Kit().width, Kit().height} {}

void Camera::SetViewport(int x, int y, int w, int h) { viewport_ = {x, y, w, h}; }
// ProjectionMatrix divides by terms that vanish when nearZ is 0 or equals farZ, so neither may
// happen.
void Camera::SetRange(float nearZ, float farZ) { near_ = nearZ, far_ = farZ; }
void Camera::SetClearColour(int r, int g, int b) { clear_ = {r / 255.f, g / 255.f, b / 255.f}; }
void Camera::SetClearMode(bool colour, bool depth) { clearColour_ = colour, clearDepth_ = depth; }

std::array<float, 16> Camera::ProjectionMatrix() const {
  // A camera made before the graphics size is set has an empty viewport; at least 1 pixel keeps
  // the division finite.
  const double w = std::max(1, viewport_[2]), h = std::max(1, viewport_[3]);
  const double zoom = zoom_ != 0 ? zoom_ : 1;
  const double n = near_, f = far_;
  // At zoom 1 the half width equals the near distance, a horizontal field of 90 degrees; zoom 2
  // halves it. For 800 by 600 at zoom 1, m[0] is 1 and m[5] is 1.333.
  const double right = n / zoom, top = right * h / w;
  std::array<float, 16> m{};
  m[0] = float(n / right);
  m[5] = float(n / top);
  m[10] = float(-(f + n) / (f - n));
  // Expects the view to look along -z, which is why the renderer puts FlipZ before the camera's
  // inverse.
  m[11] = -1;
  m[14] = float(-2 * f * n / (f - n));
  return m;
}

ProjectedPoint Camera::Project(float x, float y, float z) const {
  const auto c = Apply(Inverse(WorldOf(*this)), x, y, z);
  ProjectedPoint p;
  p.depth = float(c[2]);
  // Not in front of the camera: only the depth is filled in, as dividing by it would mirror the
  // point or fail.
  if (c[2] <= 0) return p;
  const double w = viewport_[2], h = viewport_[3];
  const double zoom = zoom_ != 0 ? zoom_ : 1;
  // Uses the same zoom and aspect as ProjectionMatrix, but with z pointing forward. In an 800 by
  // 600 viewport at the origin, the camera-space point (1, 0, 2) has ndcX 0.5 and lands at x =
  // 600, y = 300.
  const double ndcX = c[0] / c[2] * zoom;
  const double ndcY = h > 0 ? c[1] / c[2] * zoom * w / h : 0;
  p.x = float(viewport_[0] + (ndcX + 1) / 2 * w);
  p.y = float(viewport_[1] + (1 - ndcY) / 2 * h);
  p.inFront = true;
  return p;
}

ProjectedPoint Camera::Project(const Entity& e) const {
  const Vec3 g = e.Position(true);
  return Project(g.x, g.y, g.z);
}

Camera* CreateCamera(Entity* parent) {
  auto* c = new Camera;
  if (parent) c->SetParent(parent, false);
  // List order is render order, so a later camera draws over an earlier one where their viewports
  // overlap.
  Kit().cameras.push_back(c);
  return c;
}

Light* CreateLight(int type, Entity* parent) {
  auto* l = new Light;
  l->type_ = type;
  if (parent) l->SetParent(parent, false);
  // SetUpLights takes the first eight visible lights of this list, so lights made early win.
  Kit().lights.push_back(l);
  return l;
}

}  // namespace plat
