/*
 * Builds the window, canvas and synthetic maps that the preview tests render, and reads the
 * resulting pixels back. OpenPreviewCanvas comes first, because it fills the Controls pointers and
 * loads the resources. BuildPreview and BuildGridPreview then replace the world through
 * FreshWorld, fill its meshes with MeshWriter and store the totals in the current BSP.
 * ClosePreviewCanvas releases the media while the canvas still exists, then the window.
 */
#include "tests/preview/preview_scene.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry/assemble.h"
#include "geometry/bsp.h"
#include "media/embedded_media.h"
#include "platform/gui/test_canvas.h"
#include "platform/input/keys.h"
#include "platform/system/embedded.h"
#include "preview/setup.h"
#include "tests/platform/scene/gl_canvas.h"

namespace preview_testing {
namespace {

// These three own the widgets. Controls holds raw copies, which ClosePreviewCanvas clears before
// the owners let go.
std::unique_ptr<plat::Window> gWindow;
std::unique_ptr<plat::ListBox> gListBox;
std::unique_ptr<plat::TextArea> gLogArea;

struct Rgb {
  int r, g, b;
};

// Three vertices per triangle, as the map reader builds them, from the mesh's first surface on;
// a new surface past the reader's split mark.
class MeshWriter {
 public:
  explicit MeshWriter(plat::Mesh* mesh, bool coloured) : mesh_(mesh), coloured_(coloured) {
    // Surface numbers start at 1, so the count is also the number of the last surface.
    surface_ = mesh_->CountSurfaces() > 0 ? mesh_->GetSurface(mesh_->CountSurfaces()) : mesh_->CreateSurface();
  }
  void Triangle(const plat::Vec3& a, const plat::Vec3& b, const plat::Vec3& c, Rgb colour) {
    // Checked before the three vertices go in, so a triangle never straddles two surfaces; a
    // surface can end up to three vertices past the mark.
    if (surface_->CountVertices() > kSurfaceSplitVertices) surface_ = mesh_->CreateSurface();
    const plat::Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
    // The cross product makes the vertex order decide which way the face looks: the front quad of
    // Box, p000, p010, p110, gives a normal along -z, out of the box.
    plat::Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A triangle without area keeps a zero normal instead of dividing by zero.
    if (len > 0) n = {n.x / len, n.y / len, n.z / len};
    int idx[3];
    const plat::Vec3* p[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
      idx[i] = surface_->AddVertex(p[i]->x, p[i]->y, p[i]->z, 0, 0, 0);
      if (coloured_) surface_->SetVertexColour(idx[i], float(colour.r), float(colour.g), float(colour.b), 1.0f);
      surface_->SetVertexNormal(idx[i], n.x, n.y, n.z);
    }
    surface_->AddTriangle(idx[0], idx[1], idx[2]);
  }
  void Quad(const plat::Vec3& a, const plat::Vec3& b, const plat::Vec3& c, const plat::Vec3& d, Rgb colour) {
    Triangle(a, b, c, colour);
    Triangle(a, c, d, colour);
  }
  // The quads face outwards only if x0 < x1, y0 < y1 and z0 < z1; swapping one pair turns the
  // normals inwards.
  void Box(float x0, float y0, float z0, float x1, float y1, float z1, Rgb colour) {
    const plat::Vec3 p000{x0, y0, z0}, p100{x1, y0, z0}, p110{x1, y1, z0}, p010{x0, y1, z0};
    const plat::Vec3 p001{x0, y0, z1}, p101{x1, y0, z1}, p111{x1, y1, z1}, p011{x0, y1, z1};
    Quad(p000, p010, p110, p100, colour);  // front (-z)
    Quad(p101, p111, p011, p001, colour);  // back
    Quad(p001, p011, p010, p000, colour);  // left
    Quad(p100, p110, p111, p101, colour);  // right
    Quad(p010, p011, p111, p110, colour);  // top
    Quad(p001, p000, p100, p101, colour);  // bottom
  }

 private:
  plat::Mesh* mesh_;
  bool coloured_;
  plat::Surface* surface_;
};

void FreshWorld(int sizeX, int sizeY, int z1, int z2) {
  DropPreview();  // leaves an empty WorldPivot
  Selection.CurrentBSP = TBSP::New();
  Selection.CurrentBSP->BSP_MapSizeX = sizeX;
  Selection.CurrentBSP->BSP_MapSizeY = sizeY;
  Selection.CurrentBSP->BSP_X1 = -sizeX / 2;
  // Subtracting the truncated half keeps the full extent for odd sizes: 7 gives -3 and 4, still 7
  // apart.
  Selection.CurrentBSP->BSP_X2 = sizeX - sizeX / 2;
  Selection.CurrentBSP->BSP_Y1 = -sizeY / 2;
  Selection.CurrentBSP->BSP_Y2 = sizeY - sizeY / 2;
  Selection.CurrentBSP->BSP_Z1 = z1;
  Selection.CurrentBSP->BSP_Z2 = z2;
  ShowPreviewMeshes(CreatePreviewMeshes(Scene.WorldPivot));
}

// Counts the solid mesh alone, so markers do not add to the totals. Call it after the mesh is
// filled: the ground and three blocks make 4 boxes, 48 triangles and 144 vertices.
void CountTriangles() {
  int tris = 0, verts = 0;
  for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
    tris += Selection.PreviewSolid->GetSurface(s)->CountTriangles();
    verts += Selection.PreviewSolid->GetSurface(s)->CountVertices();
  }
  Selection.CurrentBSP->BSP_Tris = tris;
  Selection.CurrentBSP->BSP_Vert = verts;
}

}  // namespace

// Divides by the overlay scale and drops the fraction: at scale 1.5, virtual 860 becomes pixel
// 573. The scale must be set and non-zero by then.
int CanvasX(double virtualX) { return int(std::trunc(virtualX / double(PreviewScene.OverlayScaleX))); }
int CanvasY(double virtualY) { return int(std::trunc(virtualY / double(PreviewScene.OverlayScaleY))); }

void BuildPreview(int sizeX, int sizeY, int z1, int z2, int blocks) {
  // Must precede the writers, which keep the mesh pointers: the old meshes are freed in here.
  FreshWorld(sizeX, sizeY, z1, z2);
  MeshWriter solid(Selection.PreviewSolid, false), coloured(Selection.PreviewColoured, true),
      markers(Selection.PreviewMarkers, true);
  const float hx = sizeX / 2.0f, hz = sizeY / 2.0f;
  const float ground = float(z1) + float(z2 - z1) * 0.05f;
  const Rgb earth{128, 96, 64};
  solid.Box(-hx, float(z1), -hz, hx, ground, hz, earth);
  coloured.Box(-hx, float(z1), -hz, hx, ground, hz, earth);
  const Rgb palette[] = {{128, 0, 0}, {0, 64, 128}, {64, 128, 64}, {128, 128, 128}};
  // The smallest square grid that holds the blocks: 5 blocks give a side of 3.
  const int side = std::max(1, int(std::ceil(std::sqrt(double(blocks)))));
  for (int i = 0; i < blocks; ++i) {
    const int gx = i % side, gz = i / side;
    const float cellX = sizeX / float(side), cellZ = sizeY / float(side);
    // A block fills the middle 60 percent of its cell, which leaves gaps between neighbours.
    const float x0 = -hx + cellX * (gx + 0.2f), x1 = -hx + cellX * (gx + 0.8f);
    const float z0 = -hz + cellZ * (gz + 0.2f), zz1 = -hz + cellZ * (gz + 0.8f);
    // Heights cycle through five steps from 0.3 to 1.0 of the z range, counted from the ground.
    // With z1 0 and z2 1000 the ground is at 50 and the first three tops are at 350, 700 and 1050.
    const float top = ground + float(z2 - z1) * (0.3f + 0.7f * float((i * 7) % 5) / 4.0f);
    solid.Box(x0, ground, z0, x1, top, zz1, palette[i % 4]);
    coloured.Box(x0, ground, z0, x1, top, zz1, palette[i % 4]);
  }
  // Half the marker cube's edge, at least 8: an 8000 x 6000 map gives 3000 * 0.04 = 120.
  const float m = std::max(8.0f, std::min(hx, hz) * 0.04f);
  markers.Box(-m, float(z2), -m, m, float(z2) + 2 * m, m, {255, 255, 0});
  CountTriangles();
}

void BuildGridPreview(int sizeX, int sizeY, int triangles) {
  FreshWorld(sizeX, sizeY, 0, 400);
  MeshWriter solid(Selection.PreviewSolid, false), coloured(Selection.PreviewColoured, true);
  // Truncated, so a request for two or more triangles is never exceeded: 10000 gives n = 70 and
  // 9800 triangles.
  const int n = std::max(1, int(std::sqrt(triangles / 2.0)));
  const float hx = sizeX / 2.0f, hz = sizeY / 2.0f;
  // Stays between 20 and 380, inside the 0 to 400 given to FreshWorld. Neighbouring cells compute
  // shared corners from the same indices, so the surface has no cracks.
  const auto height = [&](int i, int j) { return 200.0f + 180.0f * std::sin(i * 0.21f) * std::cos(j * 0.17f); };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float x0 = -hx + sizeX * float(i) / n, x1 = -hx + sizeX * float(i + 1) / n;
      const float z0 = -hz + sizeY * float(j) / n, z1 = -hz + sizeY * float(j + 1) / n;
      const plat::Vec3 a{x0, height(i, j), z0}, b{x0, height(i, j + 1), z1}, c{x1, height(i + 1, j + 1), z1},
          d{x1, height(i + 1, j), z0};
      const Rgb colour = (i / 8 + j / 8) % 2 ? Rgb{128, 96, 64} : Rgb{64, 128, 64};
      solid.Quad(a, b, c, d, colour);
      coloured.Quad(a, b, c, d, colour);
    }
  }
  CountTriangles();
}

// CurrentBSP tells whether there is a world to free; without one the pivot is left alone. The mesh
// pointers are cleared because they would otherwise point at freed children.
void DropPreview() {
  if (Selection.CurrentBSP) {
    // The meshes hang under WorldPivot and go with it.
    plat::FreeEntity(Scene.WorldPivot);
    Scene.WorldPivot = plat::CreatePivot();
  }
  Selection.PreviewSolid = Selection.PreviewColoured = Selection.PreviewMarkers = nullptr;
  Selection.CurrentBSP.reset();
}

QImage ReadBackBuffer() {
  if (Controls.MainCanvas) Controls.MainCanvas->MakeCurrent();
  return render_testing::ReadBackBuffer(plat::KitWidth(), plat::KitHeight());
}

unsigned MeanColour(const QImage& image, int x, int y, int w, int h) {
  long long r = 0, g = 0, b = 0, n = 0;
  for (int j = std::max(0, y); j < std::min(image.height(), y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(image.width(), x + w); ++i) {
      const QRgb p = image.pixel(i, j);
      r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
    }
  }
  // A rectangle wholly outside the image has no pixels and yields 0, which a caller cannot tell
  // from black.
  if (n == 0) return 0;
  return unsigned(r / n) << 16 | unsigned(g / n) << 8 | unsigned(b / n);
}

unsigned ImageMean(const ImagePtr& image, int x, int y, int w, int h) {
  if (!image) return 0;
  long long r = 0, g = 0, b = 0, n = 0;
  for (int j = std::max(0, y); j < std::min(image->Height(), y + h); ++j) {
    for (int i = std::max(0, x); i < std::min(image->Width(), x + w); ++i) {
      const std::uint32_t p = image->ReadPixel(i, j);
      r += (p >> 16) & 255, g += (p >> 8) & 255, b += p & 255, ++n;
    }
  }
  if (n == 0) return 0;
  return unsigned(r / n) << 16 | unsigned(g / n) << 8 | unsigned(b / n);
}

// Converts both edges and subtracts, so adjoining boxes meet exactly. At scale 1.5, x 10 with
// width 10 runs from 6 to 13, 7 pixels wide, where converting the width alone would give 6.
CanvasBox Box(int vx, int vy, int vw, int vh) {
  const int x0 = CanvasX(vx), y0 = CanvasY(vy);
  return {x0, y0, CanvasX(vx + vw) - x0, CanvasY(vy + vh) - y0};
}

// The tolerance applies per channel, not to the sum, and is inclusive: 0x406080 and 0x446080 match
// at 4 but not at 3.
bool Near(unsigned rgb, unsigned expected, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(int((rgb >> shift) & 255) - int((expected >> shift) & 255)) > tolerance) return false;
  }
  return true;
}

void SaveShot(const QImage& image, const QString& name) {
  const QByteArray dir = qgetenv("PREVIEW_SHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

plat::ListBox* TestListBox() { return gListBox.get(); }
plat::TextArea* TestLogArea() { return gLogArea.get(); }

void FinishGl() {
  if (Controls.MainCanvas) Controls.MainCanvas->MakeCurrent();
  render_testing::FinishGl();
}

bool OpenPreviewCanvas() {
  // A repeated call reports the renderer's state and builds nothing new.
  if (gWindow) return plat::RendererReady();
  if (plat::EmbeddedFileCount() == 0) {
    for (const EmbeddedMediaFile& f : EmbeddedMedia) {
      plat::RegisterEmbeddedFile(QString::fromLatin1(f.name), f.data, f.size);
    }
  }
  plat::Canvas* canvas = nullptr;
  gWindow = plat::MakeTestWindowWithCanvas(kCanvasWidth, kCanvasHeight, &canvas);
  Controls.MainWindow = gWindow.get();
  Controls.MainCanvas = canvas;
  gListBox = plat::CreateListBox(*gWindow, {kCanvasWidth, 0, 256, 400}, plat::Layout::Default);
  Controls.MapListBox = gListBox.get();
  gLogArea = plat::CreateTextArea(*gWindow, {kCanvasWidth, 400, 256, 100}, plat::Layout::Default);
  Controls.LogArea = gLogArea.get();
  plat::EnablePolledInput();
  Setup3D();
  LoadResources();
  return plat::RendererReady();
}

// Fonts and textures go while Qt still runs: their destructors ask for the current context,
// which Qt can no longer answer among the static destructors. (The program itself ends with
// _exit and never gets there.)
void ReleaseLoadedMedia() {
  if (Controls.MainCanvas) Controls.MainCanvas->MakeCurrent();
  DropPreview();
  plat::SetImageFont(nullptr);
  PreviewMedia.TitleFont.reset();
  PreviewMedia.TextFont.reset();
  // Loops over a copy, so the iteration stays valid if freeing a texture alters the loaded list.
  for (const plat::TextureRef& t : std::vector<plat::TextureRef>(plat::LoadedTextures())) plat::FreeTexture(t);
  for (TexturePtr* t :
       {&PreviewScene.PreviewTexture, &PreviewScene.SplashTexture, &PreviewMedia.LoaderTexture,
        &PreviewMedia.CategoryIconsTexture, &Selection.LevelshotTexture, &Selection.CommandmapTexture}) {
    t->reset();
  }
}

void ClosePreviewCanvas() {
  if (!gWindow) return;
  // Runs while MainCanvas is still set, because it makes that canvas's context current before
  // freeing anything.
  ReleaseLoadedMedia();
  Controls.MapListBox = nullptr;
  Controls.LogArea = nullptr;
  gListBox.reset();
  gLogArea.reset();
  Controls.MainCanvas = nullptr;
  Controls.MainWindow = nullptr;
  gWindow.reset();
}

}  // namespace preview_testing
