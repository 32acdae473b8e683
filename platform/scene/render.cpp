#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/scene/internal.h"

namespace plat {

using namespace scene_math;
using scene_internal::ContextCurrent;
using scene_internal::Kit;
using scene_internal::KitState;
using scene_internal::WorldOf;

// Cameras copy this size when constructed, so it should be set before they are made; existing ones
// keep their viewport. The height also serves to turn top-down y values into GL's bottom-up ones.
void SetGraphicsSize(int width, int height) {
  Kit().width = std::max(0, width);
  Kit().height = std::max(0, height);
}
int KitWidth() { return Kit().width; }
int KitHeight() { return Kit().height; }
void SetAntiAlias(int samples) { Kit().antiAlias = samples; }
int AntiAlias() { return Kit().antiAlias; }
void SetWireframe(bool on) { Kit().wireframe = on; }
bool Wireframe() { return Kit().wireframe; }
bool RendererReady() { return Kit().ready; }

// Takes effect at the next render, when SetUpLights reads it for each camera.
void SetAmbientLight(int r, int g, int b) {
  Kit().ambient[0] = std::clamp(r, 0, 255) / 255.f;
  Kit().ambient[1] = std::clamp(g, 0, 255) / 255.f;
  Kit().ambient[2] = std::clamp(b, 0, 255) / 255.f;
}

namespace scene_internal {

void ApplyRenderState() {
  glEnable(GL_DEPTH_TEST);
  // Lets a surface at exactly the same depth draw over an earlier one.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  // The meshes wind clockwise seen from outside, and the view's z flip keeps them so on screen.
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  glEnable(GL_CULL_FACE);
  // The modelview matrix contains entity scale, which would otherwise lengthen or shorten normals
  // and change the lighting.
  glEnable(GL_NORMALIZE);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  // Sets only the threshold; BindTextureFor turns the test on for masked textures.
  glAlphaFunc(GL_GREATER, 0.5f);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace scene_internal

namespace {

// Outlines from the corner marks. A fragment is near an edge when its centre lies within
// half a pixel of it along the axis the edge crosses more steeply, which is where a one-pixel
// line puts its fragments. Translucent outlines count blends: over one colour blends commute,
// so one fragment stands for the fill and every outline fragment that would have blended over
// it. The fill lies only where the render drew nothing before: an earlier render's fill is
// covered there by what this one drew. Each edge is drawn by both faces that share it. The
// outlines of a triangle narrower than the line reach past it, so what they would have
// blended there is spread over what it covers: a triangle's edges give as many line fragments
// as their lengths along their longer axis, twice the sum of `a` per pixel of its area, of
// which the fragments near them inside it count 1 - (1 - a/2)^2 each.
const char* const kOutlineShader = R"(#version 110
uniform vec3 blends;  // the fill under a face, blends per edge (0: opaque), a back face's own
uniform sampler2D drawn;  // depth of what the render drew before, over its viewport: 1 where nothing
uniform vec4 drawnArea;   // the viewport's left and bottom, 1 / width and 1 / height, in window pixels
void main() {
  float under = blends.x;
  if (under > 0.0 && texture2D(drawn, (gl_FragCoord.xy - drawnArea.xy) * drawnArea.zw).r < 1.0) under = 0.0;
  vec3 b = vec3(gl_TexCoord[1].st, 1.0 - gl_TexCoord[1].s - gl_TexCoord[1].t);
  vec3 a = max(abs(dFdx(b)), abs(dFdy(b)));
  bvec3 near = lessThan(b, 0.5 * a);
  float k = blends.z + under;
  if (gl_FrontFacing && blends.y == 0.0) {
    k = any(near) ? 1.0 : under;
  } else if (gl_FrontFacing) {
    vec3 inside = 1.0 - min(vec3(1.0), 0.5 * a);
    vec3 beyond = a - 1.0 + inside * inside;
    k = under + blends.y * (dot(vec3(near), vec3(1.0)) + dot(beyond, vec3(1.0)));
  }
  if (k <= 0.0) discard;
  gl_FragColor = vec4(gl_Color.rgb, 1.0 - pow(1.0 - gl_Color.a, k));
}
)";

// Made on first use: compiling it costs memory that a run without the wireframe never needs.
unsigned OutlineProgram() {
  if (Kit().outlineTried) return Kit().outlineProgram;
  Kit().outlineTried = true;
  if (!GLEW_VERSION_2_0) return 0;
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(shader, 1, &kOutlineShader, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  const GLuint program = ok ? glCreateProgram() : 0;
  if (program) {
    glAttachShader(program, shader);
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) glDeleteProgram(program);
  }
  glDeleteShader(shader);
  if (!program || !ok) return 0;
  Kit().outlineProgram = program;
  Kit().outlineBlends = glGetUniformLocation(program, "blends");
  Kit().outlineDrawnArea = glGetUniformLocation(program, "drawnArea");
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "drawn"), 1);
  glUseProgram(0);
  return program;
}

}  // namespace

bool InitRenderer() {
  if (!ContextCurrent()) return false;
  // The canvas loaded the GL entry points when it made its context.
  if (!GLEW_VERSION_1_1) return false;
  // An error flag left behind must not spoil the probe below.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  Kit().ready = true;
  // Drivers may name the imaging subset without taking its colour matrix; ask the driver.
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_COLOR);
  Kit().colourMatrix = glGetError() == GL_NO_ERROR;
  glMatrixMode(GLenum(mode));
  // A new context has none of the last one's objects.
  Kit().outlineProgram = 0;
  Kit().outlineTried = false;
  Kit().drawnDepth = 0;
  Kit().drawnWidth = Kit().drawnHeight = 0;
  if (!scene_internal::HasTextureFilter(QString(), TX_COLOUR | TX_MIPMAPPED))
    AddTextureFilter(QString(), TX_COLOUR | TX_MIPMAPPED);
  if (Kit().width > 0 && Kit().height > 0) glViewport(0, 0, Kit().width, Kit().height);
  SwitchFrom2D();
  return true;
}

namespace {

// Saves or restores the top of each matrix stack. It leaves the matrix mode changed, so the
// callers keep it inside glPushAttrib and glPopAttrib, which restore the mode.
void ForEachMatrix(bool push) {
  GLenum modes[4] = {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE, GL_COLOR};
  const int count = Kit().colourMatrix ? 4 : 3;
  if (push) {
    for (int i = 0; i < count; ++i) glMatrixMode(modes[i]), glPushMatrix();
  } else {
    for (int i = count - 1; i >= 0; --i) glMatrixMode(modes[i]), glPopMatrix();
  }
}

}  // namespace

void SwitchFrom2D() {
  if (!Kit().ready) return;
  // Pushes once however often it is called, since GL's attribute stacks are shallow and SwitchTo2D
  // pops once. The render state is applied on every call.
  if (!Kit().saved2D) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    ForEachMatrix(true);
    Kit().saved2D = true;
  }
  scene_internal::ApplyRenderState();
}

void SwitchTo2D() {
  if (!Kit().ready || !Kit().saved2D) return;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Undoes SwitchFrom2D backwards: the matrices go first because popping them changes the matrix
  // mode, which glPopAttrib then restores.
  ForEachMatrix(false);
  glPopClientAttrib();
  glPopAttrib();
  Kit().saved2D = false;
}

namespace {

// What glCopyTexSubImage2D does from the drawn buffer into the bound texture, at its origin,
// done through memory a band of rows at a time: the software renderer otherwise compiles a
// copy shader of its own for each context, which at the start delays the first frame.
void CopyThroughMemory(int x, int y, int w, int h, GLenum format, GLenum type) {
  constexpr int kRows = 64;
  const std::unique_ptr<GLuint[]> band(new GLuint[std::size_t(w) * kRows]);  // 4 bytes a pixel
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  for (int row = 0; row < h; row += kRows) {
    const int n = std::min(kRows, h - row);
    glReadPixels(x, y + row, w, n, format, type, band.get());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, w, n, format, type, band.get());
  }
}

}  // namespace

void CopyBackBufferToTexture(const TextureRef& texture, int frame) {
  if (!Kit().ready || !texture) return;
  const unsigned name = texture->GlName(frame);
  if (!name) return;
  const int w = std::min(texture->width, Kit().width), h = std::min(texture->height, Kit().height);
  if (w <= 0 || h <= 0) return;
  glBindTexture(GL_TEXTURE_2D, name);
  glReadBuffer(GL_BACK);
  CopyThroughMemory(0, Kit().height - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// ---------------------------------------------------------------------------------------
// Rendering

namespace {

// The scene looks along +z, while GL's eye space looks along -z.
M4 FlipZ() { return ScaleM(1, 1, -1); }

// One mesh to draw for one camera. For sprites `world` may differ from the entity's own matrix,
// and `distance` is the squared distance to the camera, enough for sorting.
struct Item {
  Mesh* mesh;
  M4 world;
  bool sprite;
  bool blended;
  double distance;
};

bool TextureBlends(const Texture* t) { return t && (t->flags & TX_ALPHA) && !t->frameNames.empty(); }

void Collect(Entity* e, std::vector<Item>& out, const Camera& cam, const M4& camWorld) {
  // Hiding drops the whole subtree; a mesh with alpha 0 or without surfaces is only skipped
  // itself, and its children are still visited.
  if (e->Hidden()) return;
  if (auto* m = dynamic_cast<Mesh*>(e); m && m->Alpha() > 0 && m->CountSurfaces() > 0) {
    Item it{m, WorldOf(*m), false, false, 0};
    if (auto* s = dynamic_cast<Sprite*>(m)) {
      it.sprite = true;
      const Vec3 sc = s->Scale();
      if (s->ViewMode() == SPRITE_FREE) {
        // A free sprite keeps its own orientation; the factor on the right stretches it along its
        // own axes.
        it.world = Mul(it.world, ScaleM(s->SpriteScaleX(), s->SpriteScaleY(), 1));
      } else {
        std::array<double, 3> p, r, k;
        // Other sprites face the camera: they keep their world position, take the camera's angles
        // and add their own local roll. The scale is the sprite's local one, so a parent's
        // rotation and scale affect only where it stands.
        Decompose(camWorld, p, r, k);
        const Vec3 pos = s->Position(true);
        it.world = Mul(Translate(pos.x, pos.y, pos.z),
                       Mul(Rotation(r[0], r[1], r[2] + s->Rotation(false).z),
                           ScaleM(double(s->SpriteScaleX()) * sc.x, double(s->SpriteScaleY()) * sc.y, sc.z)));
      }
    }
    // One blending surface makes the whole mesh count as blended, so it is sorted by distance and
    // leaves the depth buffer unwritten.
    it.blended = m->Alpha() < 1 || m->Blend() == BLEND_ADD || TextureBlends(m->GetTexture().get());
    for (int i = 1; i <= m->CountSurfaces() && !it.blended; ++i)
      it.blended = TextureBlends(m->GetSurface(i)->BrushTexture().get());
    const double dx = it.world.at(0, 3) - camWorld.at(0, 3), dy = it.world.at(1, 3) - camWorld.at(1, 3),
                 dz = it.world.at(2, 3) - camWorld.at(2, 3);
    it.distance = dx * dx + dy * dy + dz * dz;
    out.push_back(it);
  }
  (void)cam;
  for (Entity* c : e->Children()) Collect(c, out, cam, camWorld);
}

void LoadMatrix(const M4& m) { glLoadMatrixd(m.m.data()); }

void BindTextureFor(const Texture* t, int frame) {
  const unsigned name = t ? t->GlName(frame) : 0;
  // The previous surface may have left cube mapping or generated coordinates on, so all of them
  // are turned off before the choice is made.
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  glDisable(GL_TEXTURE_GEN_R);
  if (!name) {
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_ALPHA_TEST);
    return;
  }
  const GLenum target = t->IsCubeMap() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  if (t->IsCubeMap()) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_CUBE_MAP);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_GEN_R);
  } else {
    glEnable(GL_TEXTURE_2D);
    if (t->flags & TX_SPHERE_MAP) {
      glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      glEnable(GL_TEXTURE_GEN_S);
      glEnable(GL_TEXTURE_GEN_T);
    }
  }
  glBindTexture(target, name);
  const bool mip = (t->flags & TX_MIPMAPPED) && t->mipmapCount > 0;
  // A mipmap filter on a texture without its levels would make it incomplete, and GL would draw as
  // if untextured.
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Tells GL to expect no levels beyond those that exist.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, std::max(0, t->mipmapCount));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, (t->flags & TX_CLAMP_U) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, (t->flags & TX_CLAMP_V) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  const float su = t->ScaleU() != 0 ? t->ScaleU() : 1, sv = t->ScaleV() != 0 ? t->ScaleV() : 1;
  // GL applies the later call first, so a coordinate becomes (u - offset) / scale: u = 0.75 with
  // offset 0.25 and scale 2 samples 0.25. A scale of 0 was replaced by 1 above.
  glScalef(1 / su, 1 / sv, 1);
  glTranslatef(-t->OffsetU(), -t->OffsetV(), 0);
  glMatrixMode(GL_MODELVIEW);
  if (t->flags & TX_MASKED)
    glEnable(GL_ALPHA_TEST);
  else
    glDisable(GL_ALPHA_TEST);
}

// The surface's triangles; with `corners` also its corner marks, for the outline program.
void DrawSurface(Surface& s, bool vertexColours, float entityAlpha, bool corners = false) {
  if (s.CountTriangles() == 0) return;
  s.Sync();
  // A colour array replaces the colour set by glColor, and the mesh's alpha with it, so the alpha
  // is multiplied into each vertex here.
  const bool scaleAlpha = vertexColours && entityAlpha < 1;
  // Declared at function level because GL reads this memory during glDrawElements, not when the
  // pointer is set.
  std::vector<float> colours;
  if (scaleAlpha) {
    colours.reserve(s.Vertices().size() * 4);
    for (const auto& v : s.Vertices()) colours.insert(colours.end(), {v.r, v.g, v.b, v.a * entityAlpha});
  }
  if (s.VertexBuffer()) {
    glBindBuffer(GL_ARRAY_BUFFER, s.VertexBuffer());
    constexpr GLsizei stride = 36;
    // With a buffer bound, these pointers are byte offsets into the PackedVertex layout.
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(0));
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(12));
    glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(28));
    if (vertexColours && !scaleAlpha) glColorPointer(4, GL_UNSIGNED_BYTE, stride, reinterpret_cast<const void*>(24));
  } else {
    // With no buffer bound, the pointers are real addresses into the full Vertex array, whose
    // colours are floats.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const auto* base = reinterpret_cast<const char*>(s.Vertices().data());
    constexpr GLsizei stride = sizeof(Surface::Vertex);
    glVertexPointer(3, GL_FLOAT, stride, base);
    glNormalPointer(GL_FLOAT, stride, base + 12);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 40);
    if (vertexColours && !scaleAlpha) glColorPointer(4, GL_FLOAT, stride, base + 24);
  }
  if (scaleAlpha) {
    // Only the colours come from memory; positions, normals and texture coordinates keep the
    // buffer that was bound when their pointers were set.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glColorPointer(4, GL_FLOAT, 0, colours.data());
  }
  if (vertexColours)
    glEnableClientState(GL_COLOR_ARRAY);
  else
    glDisableClientState(GL_COLOR_ARRAY);
  if (corners) {
    // The marks travel as the second texture unit's coordinates, which the shader reads as
    // gl_TexCoord[1]. Unit 0 is selected again after the draw, as the other code assumes it.
    glClientActiveTexture(GL_TEXTURE1);
    glBindBuffer(GL_ARRAY_BUFFER, s.CornerBuffer());
    glTexCoordPointer(2, GL_SHORT, 0, nullptr);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  const GLsizei count = GLsizei(s.Indices().size());
  if (s.IndexBuffer()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.IndexBuffer());
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, s.Indices().data());
  }
  if (corners) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// How a render walk draws: plainly, or as one of the two renders of
// RenderWorldFilledThenOutlined, which draws translucent outlined surfaces only in the second.
enum class Walk { kPlain, kFill, kOutlineOverFill };

void DrawItem(const Item& it, const M4& view, bool ordered, Walk walk) {
  Mesh& m = *it.mesh;
  glMatrixMode(GL_MODELVIEW);
  LoadMatrix(Mul(view, it.world));

  const int fx = m.Fx();
  const bool lit = !(fx & FX_FULLBRIGHT) && !it.sprite;
  const bool vertexColours = fx & FX_VERTEX_COLOUR;
  const float r = m.Red() / 255.f, g = m.Green() / 255.f, b = m.Blue() / 255.f, a = std::min(1.f, m.Alpha());
  if (lit) {
    glEnable(GL_LIGHTING);
    if (vertexColours) {
      glEnable(GL_COLOR_MATERIAL);
      glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    } else {
      glDisable(GL_COLOR_MATERIAL);
      const float mat[4] = {r, g, b, a};
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, mat);
    }
    const float none[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);
  } else {
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
  }
  glColor4f(r, g, b, a);

  if (ordered) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  } else {
    glEnable(GL_DEPTH_TEST);
    glDepthMask(it.blended ? GL_FALSE : GL_TRUE);
  }
  const bool twoSided = (fx & FX_NO_CULL) || it.sprite;
  if (twoSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  // Outlining through the polygon mode costs a software renderer one line setup per edge per
  // triangle, more than drawing the triangle; the outline program draws each triangle once.
  // Asked only when outlines are drawn, so that the program is made no sooner.
  const bool outlineWalk = Kit().wireframe || walk != Walk::kPlain;
  if (Kit().wireframe) {
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_FILL);
  } else {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }

  for (int i = 1; i <= m.CountSurfaces(); ++i) {
    Surface& s = *m.GetSurface(i);
    const TextureRef tex = s.BrushTexture() ? s.BrushTexture() : m.GetTexture();
    const bool blend = it.blended || TextureBlends(tex.get());
    const bool outlinable = outlineWalk && twoSided && !it.sprite && !tex && OutlineProgram() && s.SyncCorners();
    // Translucent outlinable surfaces are filled and outlined at once; the fill render leaves
    // them to the outline render.
    const bool merged = walk != Walk::kPlain && blend && outlinable;
    if (walk == Walk::kFill && merged) continue;
    const int frame = s.BrushTexture() ? s.BrushFrame() : m.TextureFrame();
    BindTextureFor(tex.get(), frame);
    if (blend) {
      glEnable(GL_BLEND);
      if (m.Blend() == BLEND_ADD)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    if (Kit().wireframe && outlinable) {
      // A back face is filled; with the fill under the outlines a front face is filled too,
      // where the render drew nothing before.
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glUseProgram(Kit().outlineProgram);
      glUniform3f(Kit().outlineBlends, merged ? 1 : 0, blend ? 2 : 0, 1);
      if (merged) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, Kit().drawnDepth);
        glActiveTexture(GL_TEXTURE0);
      }
      DrawSurface(s, vertexColours, a, true);
      if (merged) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
      }
      glUseProgram(0);
      glPolygonMode(GL_FRONT, GL_LINE);
    } else {
      DrawSurface(s, vertexColours, a);
    }
  }
}

void SetUpLights(const M4& view) {
  glMatrixMode(GL_MODELVIEW);
  // GL transforms a light's position by the matrix current at the time, so the view must be loaded
  // before any glLightfv.
  LoadMatrix(view);
  int n = 0;
  for (Entity* e : Kit().lights) {
    // Fixed-function GL guarantees eight lights.
    if (n >= 8) break;
    if (!e->Visible()) continue;
    const M4 w = WorldOf(*e);
    double fx = w.at(0, 2), fy = w.at(1, 2), fz = w.at(2, 2);
    const double len = std::sqrt(fx * fx + fy * fy + fz * fz);
    if (len > 0) fx /= len, fy /= len, fz /= len;
    const GLenum id = GLenum(GL_LIGHT0 + n);
    // A w of 0 makes the light directional, and the vector points towards the light, so it is the
    // reverse of the entity's forward axis.
    const float pos[4] = {float(-fx), float(-fy), float(-fz), 0};
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(id, GL_POSITION, pos);
    glLightfv(id, GL_DIFFUSE, white);
    glLightfv(id, GL_AMBIENT, black);
    glLightfv(id, GL_SPECULAR, black);
    glEnable(id);
    ++n;
  }
  // Switches off lights left on by an earlier camera or frame.
  for (; n < 8; ++n) glDisable(GLenum(GL_LIGHT0 + n));
  const float amb[4] = {Kit().ambient[0], Kit().ambient[1], Kit().ambient[2], 1};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
}

// Keeps the depth of the viewport (x and y from the bottom left) as the outline program reads
// it, in a texture of the viewport's size.
void KeepDrawnDepth(int x, int y, int w, int h) {
  KitState& k = Kit();
  if (!k.outlineProgram || w <= 0 || h <= 0) return;
  if (!k.drawnDepth) glGenTextures(1, &k.drawnDepth);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, k.drawnDepth);
  if (k.drawnWidth != w || k.drawnHeight != h) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    k.drawnWidth = w;
    k.drawnHeight = h;
  }
  CopyThroughMemory(x, y, w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glUseProgram(k.outlineProgram);
  glUniform4f(k.outlineDrawnArea, float(x), float(y), 1.f / float(w), 1.f / float(h));
  glUseProgram(0);
}

void RenderCamera(const Camera& cam, Walk walk) {
  const auto vp = cam.Viewport();
  const int glY = Kit().height - vp[1] - vp[3];
  glViewport(vp[0], glY, vp[2], vp[3]);
  glScissor(vp[0], glY, vp[2], vp[3]);
  GLbitfield clear = 0;
  if (cam.ClearsColour() && walk != Walk::kOutlineOverFill) clear |= GL_COLOR_BUFFER_BIT;
  if (cam.ClearsDepth() || walk == Walk::kOutlineOverFill) clear |= GL_DEPTH_BUFFER_BIT;
  if (clear) {
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    const auto c = cam.ClearColour();
    glClearColor(c[0], c[1], c[2], 1);
    glClearDepth(1);
    glClear(clear);
    glDisable(GL_SCISSOR_TEST);
  }

  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(cam.ProjectionMatrix().data());
  const M4 camWorld = WorldOf(cam);
  const M4 view = Mul(FlipZ(), Inverse(camWorld));
  SetUpLights(view);

  std::vector<Item> items;
  for (Entity* root : std::vector<Entity*>(Kit().roots)) Collect(root, items, cam, camWorld);

  std::vector<const Item*> before, opaque, blended, after;
  for (const Item& it : items) {
    const int o = it.mesh->Order();
    if (o > 0)
      before.push_back(&it);
    else if (o < 0)
      after.push_back(&it);
    else if (it.blended)
      blended.push_back(&it);
    else
      opaque.push_back(&it);
  }
  auto byOrder = [](const Item* x, const Item* y) { return x->mesh->Order() > y->mesh->Order(); };
  std::stable_sort(before.begin(), before.end(), byOrder);
  std::stable_sort(after.begin(), after.end(), byOrder);
  std::stable_sort(blended.begin(), blended.end(),
                   [](const Item* x, const Item* y) { return x->distance > y->distance; });

  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  for (const Item* it : before) DrawItem(*it, view, true, walk);
  for (const Item* it : opaque) DrawItem(*it, view, false, walk);
  // The fill of the translucent meshes, drawn with their outlines, lies under what the
  // first render drew and this one covered.
  if (walk == Walk::kOutlineOverFill && !blended.empty()) KeepDrawnDepth(vp[0], glY, vp[2], vp[3]);
  for (const Item* it : blended) DrawItem(*it, view, false, walk);
  for (const Item* it : after) DrawItem(*it, view, true, walk);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

int renderCount = 0;

void RenderWalk(Walk walk) {
  if (!Kit().ready || !ContextCurrent()) return;
  ++renderCount;
  for (Entity* e : std::vector<Entity*>(Kit().cameras)) {
    auto* cam = static_cast<Camera*>(e);
    if (cam->Visible()) RenderCamera(*cam, walk);
  }
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

}  // namespace

void RenderWorld() { RenderWalk(Walk::kPlain); }

int RenderCount() { return renderCount; }

// Draws every camera twice, fills first and outlines over them. It sets the kit's wireframe flag
// itself and leaves it on, whatever it was before.
void RenderWorldFilledThenOutlined() {
  Kit().wireframe = false;
  RenderWalk(Walk::kFill);
  Kit().wireframe = true;
  RenderWalk(Walk::kOutlineOverFill);
}

}  // namespace plat
