/*
 * Keeps the scene kit's state in memory and makes no OpenGL calls. Setters for graphics size,
 * wireframe, transforms, colours and camera settings store plain values that their getters hand
 * back, while the renderer reports itself not ready and texture loaders yield null. Size,
 * anti-aliasing, wireframe and the loaded-texture list are file-wide and shared by all callers,
 * with no locking. Geometry builds up from a mesh, which owns its surfaces, to the vertex and
 * index arrays that each surface appends to.
 */
#include "platform/scene/scene.h"

namespace plat {
static int gW = 0, gH = 0, gAA = 0;
static bool gWire = false;
// Holds shared references, so a texture in this list stays alive even after its other holders let
// go.
static std::vector<TextureRef> gLoaded;
void SetGraphicsSize(int w, int h) { gW = w, gH = h; }
int KitWidth() { return gW; }
int KitHeight() { return gH; }
void SetAntiAlias(int s) { gAA = s; }
int AntiAlias() { return gAA; }
// False is the documented answer for "nothing will be drawn", so callers have to cope with it.
bool InitRenderer() { return false; }
bool RendererReady() { return false; }
void SwitchTo2D() {}
void SwitchFrom2D() {}
void RenderWorld() {}
void SetWireframe(bool on) { gWire = on; }
bool Wireframe() { return gWire; }
void SetAmbientLight(int, int, int) {}
void CopyBackBufferToTexture(const TextureRef&, int) {}
Texture::~Texture() = default;
unsigned Texture::GlName(int) const { return 0; }
TextureRef LoadTexture(const QString&, int) { return nullptr; }
TextureRef LoadAnimTexture(const QString&, int, int, int, int, int) { return nullptr; }
TextureRef LoadTextureFromImage(const Image&, const QString&, int, int, int, int, int) { return nullptr; }
TextureRef CreateTexture(int, int, int, int) { return nullptr; }
TextureRef LoadCubeMap(const QString&, int, const TextureRef&) { return nullptr; }
void FreeTexture(const TextureRef&) {}
void ClearTextureFilters() {}
void AddTextureFilter(const QString&, int) {}
// No filter text is consulted, so the flags come back as given: 9 in, 9 out.
int ApplyTextureFilters(const QString&, int flags) { return flags; }
TextureRef FindLoadedTexture(const QString&, int, int, float, float, float, float, float) { return nullptr; }
void AddLoadedTexture(const TextureRef& t) { gLoaded.push_back(t); }
// Refers to the live list: a later AddLoadedTexture can move its elements, so don't keep iterators
// across one.
const std::vector<TextureRef>& LoadedTextures() { return gLoaded; }
void Brush::SetTexture(const TextureRef& t, int f, int i) {
  // Valid slots are 0 to 7; another index is ignored. The comma keeps both assignments under the
  // condition, so texture and frame change together.
  if (i >= 0 && i < kSlots) textures_[i] = t, frames_[i] = f;
}
TextureRef Brush::GetTexture(int i) const { return i >= 0 && i < kSlots ? textures_[i] : nullptr; }
int Brush::TextureFrame(int i) const { return i >= 0 && i < kSlots ? frames_[i] : 0; }
BrushRef CreateBrush() { return std::make_shared<Brush>(); }

Entity::Entity() = default;
Entity::~Entity() = default;
void Entity::SetParent(Entity* p, bool) { parent_ = p; }
void Entity::SetPosition(float x, float y, float z, bool) { pos_ = {x, y, z}; }
void Entity::SetRotation(float p, float y, float r, bool) { rot_ = {p, y, r}; }
// Adds per component without wrapping: a yaw of 350 turned by 20 is stored as 370.
void Entity::Turn(float p, float y, float r) { rot_ = {rot_.x + p, rot_.y + y, rot_.z + r}; }
void Entity::SetScale(float x, float y, float z) { scale_ = {x, y, z}; }
Vec3 Entity::Position(bool) const { return pos_; }
Vec3 Entity::Rotation(bool) const { return rot_; }
void Entity::PointAt(const Entity&, float) {}
bool Entity::Visible() const { return !hidden_; }
std::array<float, 16> Entity::WorldMatrix() const { return world_; }
void Entity::Invalidate() {}
// The virtual destructor lets this free any entity type through the base pointer; deleting null
// does nothing.
void FreeEntity(Entity* e) { delete e; }
float EntityDistance(const Entity&, const Entity&) { return 0; }
Vec3 TransformPoint(float x, float y, float z, const Entity*, const Entity*) { return {x, y, z}; }
Pivot* CreatePivot(Entity*) { return new Pivot; }

int Surface::AddVertex(float x, float y, float z, float u, float v, float w) {
  // Values follow the field order of Vertex: position, zero normal, opaque white, then u, v, w
  // once for each coordinate set. Reordering that struct would silently misplace them.
  verts_.push_back({x, y, z, 0, 0, 0, 1, 1, 1, 1, u, v, w, u, v, w});
  return int(verts_.size()) - 1;
}
int Surface::AddTriangle(int a, int b, int c) {
  // Corners are stored unchecked, so pass numbers that AddVertex returned. Three entries make one
  // triangle: the first call leaves 3 indices and returns 3 / 3 - 1 = 0.
  tris_.push_back(std::uint32_t(a)), tris_.push_back(std::uint32_t(b)), tris_.push_back(std::uint32_t(c));
  return CountTriangles() - 1;
}
void Surface::SetVertexCoords(int, float, float, float) {}
void Surface::SetVertexNormal(int, float, float, float) {}
void Surface::SetVertexColour(int, float, float, float, float) {}
void Surface::SetVertexTexCoords(int, float, float, float, int) {}
Vec3 Surface::VertexCoords(int) const { return {}; }
Vec3 Surface::VertexNormal(int) const { return {}; }
float Surface::VertexRed(int) const { return 0; }
float Surface::VertexGreen(int) const { return 0; }
float Surface::VertexBlue(int) const { return 0; }
float Surface::VertexAlpha(int) const { return 0; }
float Surface::VertexU(int, int) const { return 0; }
float Surface::VertexV(int, int) const { return 0; }
float Surface::VertexW(int, int) const { return 0; }
int Surface::TriangleVertex(int, int) const { return 0; }
Surface::~Surface() = default;
void Surface::Sync() {}

Mesh::~Mesh() = default;
Surface* Mesh::CreateSurface(const BrushRef&) {
  // The constructor is private to Surface and its friend Mesh, which rules out std::make_unique.
  // Since the vector holds pointers, surfaces handed out earlier keep their address when it grows.
  surfaces_.emplace_back(new Surface(this));
  return surfaces_.back().get();
}
// Numbers start at 1, so surface 1 is element 0; 0 and anything above the count give null.
Surface* Mesh::GetSurface(int i) const { return i >= 1 && i <= CountSurfaces() ? surfaces_[i - 1].get() : nullptr; }
void Mesh::SetColour(float r, float g, float b) { r_ = r, g_ = g, b_ = b; }
void Mesh::SetAlpha(float a) { a_ = a; }
void Mesh::SetTexture(const TextureRef& t, int f) { texture_ = t, frame_ = f; }
Mesh* CreateMesh(Entity*) { return new Mesh; }
Mesh* CreateCube(Entity*) { return new Mesh; }
Sprite* CreateSprite(Entity*) { return new Sprite; }

Camera::Camera() = default;
void Camera::SetViewport(int x, int y, int w, int h) { viewport_ = {x, y, w, h}; }
void Camera::SetRange(float n, float f) { near_ = n, far_ = f; }
// Stored as 0 to 1, so 51 becomes 0.2. The float divisor matters: integer division would turn
// everything below 255 into 0.
void Camera::SetClearColour(int r, int g, int b) { clear_ = {r / 255.f, g / 255.f, b / 255.f}; }
void Camera::SetClearMode(bool c, bool d) { clearColour_ = c, clearDepth_ = d; }
// The default result has inFront false, which callers read as a point behind the camera.
ProjectedPoint Camera::Project(float, float, float) const { return {}; }
ProjectedPoint Camera::Project(const Entity&) const { return {}; }
std::array<float, 16> Camera::ProjectionMatrix() const { return {}; }
Camera* CreateCamera(Entity*) { return new Camera; }
Light* CreateLight(int, Entity*) { return new Light; }
namespace gl {
// OpenGL reserves name 0 for "no texture of its own", so it never clashes with a generated name.
unsigned GenTexture() { return 0; }
void BindTexture(unsigned) {}
void TexImageRGBA(int, const Image&) {}
}  // namespace gl
}  // namespace plat
