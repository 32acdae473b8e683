#pragma once
// Retained-mode 3D scene kit over fixed-function OpenGL.
//
// Context: the kit never creates windows or contexts. Every call that touches OpenGL (marked
// [GL]) needs the canvas's context current on the calling (GUI) thread. The kit loads no GL
// entry points itself: the canvas starts GLEW when it makes its context.
//
// Space: left-handed, x right, y up, z forward (away from a camera). Angles are degrees:
// pitch about x (positive looks down), yaw about y (positive turns left), roll about z.
// Rotation order: roll, then pitch, then yaw. Canvas pixels have the origin at the top left.
//
// Ownership: entities belong to the scene tree. Create* returns a raw pointer that stays
// valid until FreeEntity frees that entity or one of its ancestors. Surfaces belong to their
// mesh. Textures, brushes and images are shared (std::shared_ptr).
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/image/image.h"

namespace plat {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// An allocator whose growing leaves new elements of plain types unset: bulk builders write
// every element themselves, and zero-filling first would cost a second pass over memory.
template <typename T>
struct UnsetOnGrow : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetOnGrow<U>;
  };
  UnsetOnGrow() = default;
  template <typename U>
  explicit UnsetOnGrow(const UnsetOnGrow<U>& /*other*/) {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

class Entity;
class Pivot;
class Mesh;
class Sprite;
class Camera;
class Light;
class Surface;
class Texture;
class Brush;
using TextureRef = std::shared_ptr<Texture>;
using BrushRef = std::shared_ptr<Brush>;
namespace scene_internal {
struct Access;
}

// ---------------------------------------------------------------------------------------
// Graphics set-up

// The kit's graphics size in canvas pixels (the canvas's client size). Cameras created later
// get this as their viewport; the 2D switch uses it. Set it before InitRenderer.
void SetGraphicsSize(int width, int height);
int KitWidth();
int KitHeight();

// Anti-aliasing samples; kept, not acted on (the canvas's format decides).
void SetAntiAlias(int samples);
int AntiAlias();

// [GL] Initialises the renderer on the current context: reads its capabilities, installs the
// default texture filter ("" with flags 1 + 8), saves the 2D layer's GL state (this counts as
// the first switch out of 2D) and applies the kit's render state. Returns false when no GL
// context is current or GLEW, started by the canvas, has not loaded GL 1.1; the kit then draws
// nothing.
bool InitRenderer();
bool RendererReady();

// [GL] Switch into 2D drawing: restores the GL state saved at the last switch out (all
// attribute and client-attribute groups and the modelview, projection and texture matrices).
void SwitchTo2D();
// [GL] Switch back from 2D drawing: saves that state and applies the kit's render state
// again. The kit holds exactly one saved copy between a switch out and the next switch in.
void SwitchFrom2D();

// [GL] Draws the scene through every shown camera, in creation order, into the back buffer.
void RenderWorld();
// [GL] RenderWorld with the wireframe off, then again with it on over the first, the second
// clearing only depth, whatever the cameras' clear modes; leaves the wireframe on. Translucent
// meshes come out as two such renders leave them (their fill of the first under what the
// second draws of the opaque meshes, their outlines over it) but are drawn once, filled and
// outlined together.
void RenderWorldFilledThenOutlined();
// Renders of the scene that drew something (each pass counted) since the start: tells the
// frames drawn from those skipped.
int RenderCount();
// Global wireframe: front-facing triangles are drawn as outlines, back-facing ones filled.
void SetWireframe(bool on);
bool Wireframe();
// Ambient light, 0 to 255 per component (default 127, 127, 127).
void SetAmbientLight(int r, int g, int b);

// [GL] Copies the back buffer into level 0 of a texture frame: the canvas's top-left
// Width() x Height() pixels of the texture, rows as GL reads them (bottom row first), so a
// texture scale of (1, -1) shows them upright.
void CopyBackBufferToTexture(const TextureRef& texture, int frame = 0);

// ---------------------------------------------------------------------------------------
// Textures

enum TextureFlag : int {
  TX_COLOUR = 1,
  TX_ALPHA = 2,      // the alpha channel blends; from brightness when the image has none
  TX_MASKED = 4,     // black becomes transparent; drawn with the alpha test
  TX_MIPMAPPED = 8,  // all levels down to 1 x 1; trilinear minification
  TX_CLAMP_U = 16,
  TX_CLAMP_V = 32,
  TX_SPHERE_MAP = 64,
  TX_CUBE_MAP = 128,
};

// A texture: GL names per frame plus the fields the loaders fill. Filter and wrap parameters
// are set from Flags() each time the texture is bound for drawing.
class Texture {
 public:
  Texture() = default;
  virtual ~Texture();  // deletes its GL names when a context is current
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  QString fileName;          // as loaded; generated names for in-memory textures
  QString absoluteFileName;  // the same for in-memory textures
  int flags = 0;
  std::vector<unsigned> frameNames;  // GL texture name of each frame
  int frameCount = 0;
  int width = 0, height = 0;  // size of the uploaded level 0 of a frame
  int mipmapCount = 0;        // number of the last uploaded level
  int blend = 2;              // multiply; kept for the reuse test

  int Width() const { return width; }
  int Height() const { return height; }
  int Flags() const { return flags; }
  int Frames() const { return frameCount; }
  unsigned GlName(int frame) const;  // 0 when the frame does not exist

  // Texture coordinates become ((u - offsetU) / scaleU, (v - offsetV) / scaleV).
  void SetScale(float u, float v) { scaleU_ = u, scaleV_ = v; }
  void SetOffset(float u, float v) { offsetU_ = u, offsetV_ = v; }
  float ScaleU() const { return scaleU_; }
  float ScaleV() const { return scaleV_; }
  float OffsetU() const { return offsetU_; }
  float OffsetV() const { return offsetV_; }
  float Angle() const { return angle_; }  // degrees; always 0 here

  bool IsCubeMap() const { return cubeMap_; }
  void MarkCubeMap() { cubeMap_ = true; }

 private:
  float scaleU_ = 1, scaleV_ = 1, offsetU_ = 0, offsetV_ = 0, angle_ = 0;
  bool cubeMap_ = false;
};

// [GL] An image file (an embedded file of that name first, else a path) as a texture. Flags
// are widened by the texture filters; frames of frameW x frameH are cut row by row from the
// top left starting at `first` (0, 0 means the whole image, one frame). Each frame is
// scaled up to power-of-two sides. An equal texture already loaded (name, flags, blend,
// scale, offset, angle) is returned instead. Null when the file cannot be read.
TextureRef LoadTexture(const QString& name, int flags);
TextureRef LoadAnimTexture(const QString& name, int flags, int frameW, int frameH, int first, int count);
// [GL] The same from an in-memory image; `name` is used for the filters and the reuse test.
TextureRef LoadTextureFromImage(const Image& image, const QString& name, int flags, int frameW = 0, int frameH = 0,
                                int first = 0, int count = 1);
// [GL] The same, taking the image: a single frame's mipmap levels are halved over its pixels,
// which go with the upload. Null for a null image.
TextureRef LoadTextureTakingImage(ImageRef image, const QString& name, int flags, int frameW = 0, int frameH = 0,
                                  int first = 0, int count = 1);
// [GL] An empty texture (black), power-of-two sides not below width x height; no filter flags.
TextureRef CreateTexture(int width, int height, int flags = TX_COLOUR, int frames = 1);
// [GL] Cube map from a file holding six square faces side by side (+x, -x, +y, -y, +z, -z).
// `texture` is filled when given, else a new one is made. Null when the file cannot be read.
TextureRef LoadCubeMap(const QString& name, int flags, const TextureRef& texture);
// [GL] Deletes the GL names and takes the texture out of the loaded list. Entities holding
// it keep a texture that draws as untextured.
void FreeTexture(const TextureRef& texture);

// Texture filters: every filter whose text occurs in a texture's name adds its flags.
void ClearTextureFilters();
void AddTextureFilter(const QString& text, int flags);
int ApplyTextureFilters(const QString& name, int flags);

// The loaded-texture list and its reuse test.
TextureRef FindLoadedTexture(const QString& name, int flags, int blend, float scaleU, float scaleV, float offsetU,
                             float offsetV, float angle);
void AddLoadedTexture(const TextureRef& texture);
const std::vector<TextureRef>& LoadedTextures();

// Brush: texture slots for surfaces created with it.
class Brush {
 public:
  Brush() = default;
  virtual ~Brush() = default;
  static constexpr int kSlots = 8;
  void SetTexture(const TextureRef& texture, int frame = 0, int index = 0);
  TextureRef GetTexture(int index = 0) const;
  int TextureFrame(int index = 0) const;
  int textureCount = 0;

 private:
  std::array<TextureRef, kSlots> textures_{};
  std::array<int, kSlots> frames_{};
};
BrushRef CreateBrush();

// ---------------------------------------------------------------------------------------
// Entities

enum EntityFx : int {
  FX_FULLBRIGHT = 1,     // not lit; the entity colour as it stands
  FX_VERTEX_COLOUR = 2,  // vertex colours (and alphas) replace the entity colour
  FX_NO_CULL = 16,       // both sides drawn
};
enum BlendMode : int { BLEND_ALPHA = 1, BLEND_ADD = 3 };

class Entity {
 public:
  virtual ~Entity();
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  Entity* Parent() const { return parent_; }
  const std::vector<Entity*>& Children() const { return children_; }
  // New parent (null = scene root). keepGlobal keeps the world position, rotation and scale.
  void SetParent(Entity* parent, bool keepGlobal = true);

  // Position, rotation (degrees) and scale relative to the parent, or in world space.
  void SetPosition(float x, float y, float z, bool global = false);
  void SetRotation(float pitch, float yaw, float roll, bool global = false);
  void SetScale(float x, float y, float z);
  Vec3 Position(bool global = false) const;
  Vec3 Rotation(bool global = false) const;  // pitch, yaw, roll
  Vec3 Scale() const { return scale_; }
  // Turns the entity so that its +z axis points at the target's world position.
  void PointAt(const Entity& target, float roll = 0);

  void Show() { hidden_ = false; }
  void Hide() { hidden_ = true; }
  bool Hidden() const { return hidden_; }
  // Shown itself and all its ancestors.
  bool Visible() const;

  // Local-to-world transform, column-major 4x4.
  std::array<float, 16> WorldMatrix() const;

 protected:
  Entity();

 private:
  friend void FreeEntity(Entity*);
  friend struct scene_internal::Access;
  void Invalidate();
  const std::array<double, 16>& WorldD() const;  // cached local-to-world, double precision
  Entity* parent_ = nullptr;
  std::vector<Entity*> children_;
  Vec3 pos_{}, rot_{}, scale_{1, 1, 1};
  bool hidden_ = false;
  mutable bool worldDirty_ = true;
  mutable std::array<double, 16> world_{};
};

// Frees an entity with all its children; null is ignored. Pointers to them become invalid.
void FreeEntity(Entity* entity);
// Distance between the world positions of two entities.
float EntityDistance(const Entity& a, const Entity& b);
// A point from the space of `from` into the space of `to` (null = world space).
Vec3 TransformPoint(float x, float y, float z, const Entity* from, const Entity* to);
// TransformPoint for `count` points in place, with the same results; the matrices are worked
// out once.
void TransformPoints(Vec3* points, int count, const Entity* from, const Entity* to);

class Pivot : public Entity {};
Pivot* CreatePivot(Entity* parent = nullptr);

// One surface of a mesh: vertices (position, normal, colour, two sets of texture
// coordinates) and triangles of three 0-based vertex numbers. Any number of vertices
// (32-bit indices).
class Surface {
 public:
  // Returns the new vertex's 0-based number; u, v, w go into both coordinate sets.
  int AddVertex(float x, float y, float z, float u = 0, float v = 0, float w = 0);
  // Clockwise as seen from the front. Returns the triangle's 0-based number.
  int AddTriangle(int v0, int v1, int v2);
  int CountVertices() const { return int(verts_.size()); }
  int CountTriangles() const { return int(tris_.size() / 3); }

  void SetVertexCoords(int v, float x, float y, float z);
  void SetVertexNormal(int v, float nx, float ny, float nz);
  // r, g, b 0 to 255; alpha 0 to 1.
  void SetVertexColour(int v, float r, float g, float b, float a = 1);
  void SetVertexTexCoords(int v, float u, float vv, float w = 0, int set = 0);
  Vec3 VertexCoords(int v) const;
  Vec3 VertexNormal(int v) const;
  float VertexRed(int v) const;
  float VertexGreen(int v) const;
  float VertexBlue(int v) const;
  float VertexAlpha(int v) const;
  float VertexU(int v, int set = 0) const;
  float VertexV(int v, int set = 0) const;
  float VertexW(int v, int set = 0) const;
  // Vertex number at corner 0, 1 or 2 of a triangle.
  int TriangleVertex(int t, int corner) const;

  Mesh* Owner() const { return owner_; }

  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float r, g, b, a;  // 0..1
    float u0, v0, w0;
    float u1, v1, w1;
  };
  using VertexList = std::vector<Vertex, UnsetOnGrow<Vertex>>;
  using IndexList = std::vector<std::uint32_t, UnsetOnGrow<std::uint32_t>>;
  const VertexList& Vertices() const { return verts_; }
  const IndexList& Indices() const { return tris_; }

  // Bulk building, for callers that make thousands of vertices at a time.
  // Room for at least this many more vertices and triangles, so that adding them does not
  // move the arrays; negative numbers count as 0.
  void Reserve(int vertices, int triangles);
  // Appends `count` vertices as given (colour and alpha 0 to 1); returns the first one's
  // number, the vertex count when `count` is 0, and -1 (nothing added) when `count` is
  // negative, `vertices` is null or the surface would pass 2^31 - 1 vertices.
  int AddVertices(const Vertex* vertices, int count);
  // Appends `count` triangles, three vertex numbers each (clockwise from the front). All or
  // nothing: -1 when a corner lies outside the surface, `count` is negative or `corners` is
  // null; otherwise the first new triangle's number (the triangle count when `count` is 0).
  int AddTriangles(const std::uint32_t* corners, int count);
  // Room for `count` more vertices at the end, unset, for the caller to write in place: their
  // first entry, or null (nothing added) when `count` is not positive or the surface would
  // pass 2^31 - 1 vertices. Every one must be written (or dropped with KeepVertices) before
  // the surface is read or drawn.
  Vertex* AppendVertexRoom(int count);
  // Drops every vertex after the first `count`; for a builder taking back what it appended.
  // Triangles are not touched: none may use the dropped vertices.
  void KeepVertices(int count);
  // Appends `count` triangles over consecutive vertices from `firstVertex` on (first, first + 1,
  // first + 2, then the next three). All or nothing, like AddTriangles.
  int AddTriangleRun(int firstVertex, int count);
  // The surface's own texture (from its brush); null uses the mesh's texture.
  TextureRef BrushTexture() const { return texture_; }
  int BrushFrame() const { return frame_; }
  // [GL] Uploads changed data into vertex buffers; called by the renderer.
  void Sync();
  unsigned VertexBuffer() const { return vbo_; }
  unsigned IndexBuffer() const { return ibo_; }
  // [GL] Marks every vertex as corner 0, 1 or 2 of its triangles, each triangle with one of
  // each, in a vertex buffer of two shorts per vertex (1 0, 0 1 and 0 0): the outline pass
  // finds a triangle's edges from them. Made on first use and kept until the surface changes.
  // False when vertices shared between triangles allow no such marking.
  bool SyncCorners();
  unsigned CornerBuffer() const { return cornerVbo_; }

 private:
  friend class Mesh;
  explicit Surface(Mesh* owner) : owner_(owner) {}
  Mesh* owner_;
  VertexList verts_;
  IndexList tris_;
  TextureRef texture_;
  int frame_ = 0;
  bool dirty_ = true;
  unsigned vbo_ = 0, ibo_ = 0;
  std::size_t vboVerts_ = 0, iboCount_ = 0;
  bool cornersDirty_ = true, cornersMarked_ = false;
  std::size_t cornerVerts_ = 0, cornerIndices_ = 0;  // the surface's counts when the marks were made
  unsigned cornerVbo_ = 0;
};

class Mesh : public Entity {
 public:
  ~Mesh() override;
  // A new surface owned by this mesh; the brush's first texture, when given, is its texture.
  Surface* CreateSurface(const BrushRef& brush = nullptr);
  int CountSurfaces() const { return int(surfaces_.size()); }
  // By 1-based number; null when out of range.
  Surface* GetSurface(int index) const;

  // r, g, b 0 to 255 (default 255); alpha 0 to 1 (default 1). Alpha below 1 blends and
  // writes no depth.
  void SetColour(float r, float g, float b);
  void SetAlpha(float a);
  float Red() const { return r_; }
  float Green() const { return g_; }
  float Blue() const { return b_; }
  float Alpha() const { return a_; }
  void SetBlend(int mode) { blend_ = mode; }  // BLEND_ALPHA or BLEND_ADD
  int Blend() const { return blend_; }
  void SetFx(int fx) { fx_ = fx; }  // EntityFx bits
  int Fx() const { return fx_; }
  // Draw order: 0 = depth-sorted with the scene. Non-zero: no depth test or write; positive
  // orders are drawn before all order-0 entities, negative ones after them, and among
  // ordered entities the larger order first (so the smaller order is in front).
  void SetOrder(int order) { order_ = order; }
  int Order() const { return order_; }
  // The texture every surface without its own uses; frame 0-based.
  void SetTexture(const TextureRef& texture, int frame = 0);
  TextureRef GetTexture() const { return texture_; }
  int TextureFrame() const { return frame_; }

 protected:
  Mesh() = default;

 private:
  friend Mesh* CreateMesh(Entity*);
  friend Mesh* CreateCube(Entity*);
  std::vector<std::unique_ptr<Surface>> surfaces_;
  float r_ = 255, g_ = 255, b_ = 255, a_ = 1;
  int blend_ = BLEND_ALPHA, fx_ = 0, order_ = 0;
  TextureRef texture_;
  int frame_ = 0;
};
// An empty mesh.
Mesh* CreateMesh(Entity* parent = nullptr);
// A 2 x 2 x 2 box centred on its origin: one surface, 6 sides of 2 triangles, 24 vertices,
// outward faces front-facing, texture coordinates 0..1 on each side.
Mesh* CreateCube(Entity* parent = nullptr);

// A sprite: a mesh whose one surface is the square -1..+1 in x and y at z = 0, vertices 0 to 3
// at bottom-left, top-left, top-right, bottom-right with (u, v) (0,1), (0,0), (1,0), (1,1).
// Never lit.
enum SpriteViewMode : int {
  SPRITE_FACE_CAMERA = 1,  // turned to the camera's orientation, then its own roll
  SPRITE_FREE = 2,         // its own rotation relative to its parent
};
class Sprite : public Mesh {
 public:
  // Half-size of the square in its own units (default 1, 1); multiplies the entity scale.
  void SetSpriteScale(float x, float y) { sx_ = x, sy_ = y; }
  float SpriteScaleX() const { return sx_; }
  float SpriteScaleY() const { return sy_; }
  void SetViewMode(int mode) { mode_ = mode; }
  int ViewMode() const { return mode_; }

 private:
  friend Sprite* CreateSprite(Entity*);
  Sprite() = default;
  float sx_ = 1, sy_ = 1;
  int mode_ = SPRITE_FACE_CAMERA;
};
Sprite* CreateSprite(Entity* parent = nullptr);

struct ProjectedPoint {
  float x = 0, y = 0;    // canvas pixels, origin top left
  float depth = 0;       // distance along the camera's z axis
  bool inFront = false;  // false when behind the camera (x, y then 0)
};

class Camera : public Entity {
 public:
  // Canvas pixels, origin top left. Default: the whole graphics size at creation.
  void SetViewport(int x, int y, int w, int h);
  std::array<int, 4> Viewport() const { return viewport_; }
  void SetRange(float nearZ, float farZ);  // default near 1, far 1000
  float Near() const { return near_; }
  float Far() const { return far_; }
  // At zoom z the camera sees, at distance d, a half-width of d / z (default 1).
  void SetZoom(float zoom) { zoom_ = zoom; }
  float Zoom() const { return zoom_; }
  // 0 to 255 (default black).
  void SetClearColour(int r, int g, int b);
  // What is cleared, inside the viewport only, before this camera renders (default both).
  void SetClearMode(bool colour, bool depth);
  // A world-space point to canvas pixels through this camera.
  ProjectedPoint Project(float x, float y, float z) const;
  ProjectedPoint Project(const Entity& e) const;  // the entity's world position

  std::array<float, 16> ProjectionMatrix() const;  // GL conventions, column-major
  std::array<float, 3> ClearColour() const { return clear_; }
  bool ClearsColour() const { return clearColour_; }
  bool ClearsDepth() const { return clearDepth_; }

 private:
  friend Camera* CreateCamera(Entity*);
  Camera();
  std::array<int, 4> viewport_{};
  float near_ = 1, far_ = 1000, zoom_ = 1;
  std::array<float, 3> clear_{0, 0, 0};
  bool clearColour_ = true, clearDepth_ = true;
};
Camera* CreateCamera(Entity* parent = nullptr);

class Light : public Entity {
 public:
  int Type() const { return type_; }

 private:
  friend Light* CreateLight(int, Entity*);
  Light() = default;
  int type_ = 1;
};
// Type 1: directional and white, shining along its +z axis. At most 8 lights act.
Light* CreateLight(int type = 1, Entity* parent = nullptr);

// ---------------------------------------------------------------------------------------
// Direct OpenGL texture uploads, for callers that build textures themselves. [GL]
namespace gl {
unsigned GenTexture();
void BindTexture(unsigned name);  // GL_TEXTURE_2D
// glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels)
// with GL_UNPACK_ROW_LENGTH = pitch / bytes per pixel. The image must be format 6.
void TexImageRGBA(int level, const Image& image);
// Tells GL, before level 0 of the bound texture is uploaded, how many levels follow, so that
// the whole chain is allocated at once instead of level 0 first and everything again later.
void ExpectLevels(int width, int height, bool mipmapped);
}  // namespace gl

}  // namespace plat
