// The scene kit rendered for real and read back: overlay sprite placement, draw orders,
// blending, lighting effects, wireframe, camera zoom and range, projection and transforms.
#include <ostream>
#include "tests/platform/scene/scene_fixture.h"

namespace {

using namespace render_testing;
using plat::Vec3;

constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// --- Overlay sprites ---------------------------------------------------------------------

struct BoxCase {
  int canvasW, canvasH;
  int x, y, w, h;
  // Expected canvas pixels covered: columns [left, right), rows [top, bottom).
  int left, right, top, bottom;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.canvasW << "x" << c.canvasH << "_box" << c.x << "_" << c.y << "_" << c.w << "_" << c.h;
}

class OverlaySprite : public SceneFixture, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(OverlaySprite, CoversTheBoxLiftedOnePixel) {
  const BoxCase c = GetParam();
  Open(c.canvasW, c.canvasH);
  OverlayCamera();
  plat::Sprite* s = ColourSprite(255, 0, 0);
  Place(s, c.x, c.y, c.w, c.h);
  const QImage img = Frame();
  Screenshot(img, QString("overlay_%1x%2_%3_%4").arg(c.canvasW).arg(c.canvasH).arg(c.x).arg(c.y));
  int left = img.width(), right = -1, top = img.height(), bottom = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Rgb(img, x, y) == kRed) {
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
      } else {
        ASSERT_EQ(Rgb(img, x, y), kBlack) << x << "," << y;
      }
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(right, c.right);
  EXPECT_EQ(top, c.top);
  EXPECT_EQ(bottom, c.bottom);
  // Every pixel of the rectangle is covered.
  for (int y = c.top; y < c.bottom; ++y)
    for (int x = c.left; x < c.right; ++x) ASSERT_EQ(Rgb(img, x, y), kRed) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Boxes, OverlaySprite,
                         ::testing::Values(
                             // One virtual unit is one pixel: the box lands on its pixels, one row higher.
                             BoxCase{1536, 1024, 732, 722, 256, 256, 732, 988, 721, 977},
                             BoxCase{1536, 1024, 1024, 0, 512, 1024, 1024, 1536, 0, 1023},
                             BoxCase{1536, 1024, 140, 46, 32, 32, 140, 172, 45, 77},
                             BoxCase{1536, 1024, 100, 200, 41, 40, 100, 141, 199, 239},
                             // 1199 x 799: 1.2810676 virtual units a pixel across, the vertical follows the
                             // horizontal scale and is centred (the 3:2 shape is nearly kept).
                             BoxCase{1199, 799, 0, 0, 1024, 1024, 0, 799, 0, 798}));

TEST_F(SceneFixture, SpriteScaleShrinksAboutTheBoxCentre) {
  Open(1536, 1024);
  OverlayCamera();
  plat::Sprite* s = ColourSprite(255, 0, 0);
  Place(s, 732, 722, 256, 256, 0.5f);
  const QImage img = Frame();
  // 128 x 128 around the centre (860, 849) of the lifted box.
  EXPECT_EQ(Rgb(img, 796, 785), kRed);
  EXPECT_EQ(Rgb(img, 923, 912), kRed);
  EXPECT_EQ(Rgb(img, 795, 849), kBlack);
  EXPECT_EQ(Rgb(img, 924, 849), kBlack);
  EXPECT_EQ(Rgb(img, 860, 784), kBlack);
  EXPECT_EQ(Rgb(img, 860, 913), kBlack);
  Place(s, 732, 722, 256, 256, 0);
  const QImage gone = Frame();
  EXPECT_EQ(Rgb(gone, 860, 849), kBlack);
}

TEST_F(SceneFixture, NewSpriteAtItsParentsOriginIsNotSeen) {
  Open(256, 256);
  OverlayCamera();
  ColourSprite(255, 0, 0);  // at the camera, nearer than the near range
  const QImage img = Frame();
  EXPECT_EQ(Rgb(img, 128, 128), kBlack);
}

// --- Draw orders ------------------------------------------------------------------------

TEST_F(SceneFixture, DrawOrdersStack) {
  Open(1536, 1024);
  OverlayCamera();
  // A positive order is drawn before everything, so a farther order-0 mesh covers it.
  plat::Sprite* first = ColourSprite(255, 0, 0, 1);
  Place(first, 0, 0, 400, 400);
  plat::Mesh* plain = Own(plat::CreateCube());
  plain->SetFx(plat::FX_FULLBRIGHT);
  plain->SetColour(0, 255, 0);
  // Canvas pixels (300..500, 100..300), about twice as far as the sprites.
  const float k = 1500.f / 768.f;
  plain->SetPosition((400 - 768) * k, (512 - 200) * k, 1500);
  plain->SetScale(100 * k, 100 * k, 1);
  // Negative orders come after everything; the smaller order is drawn last, in front.
  plat::Sprite* minus1 = ColourSprite(0, 0, 255, -1);
  Place(minus1, 600, 0, 300, 300);
  plat::Sprite* minus2 = ColourSprite(255, 255, 255, -2);
  Place(minus2, 750, 150, 300, 300);
  plat::Sprite* minus100 = ColourSprite(255, 0, 255, -100);
  Place(minus100, 1000, 400, 100, 100);
  plat::Sprite* minus10 = ColourSprite(255, 255, 0, -10);
  Place(minus10, 950, 350, 200, 200);
  const QImage img = Frame();
  Screenshot(img, "draw_orders");
  EXPECT_EQ(Rgb(img, 50, 50), kRed);          // order 1 alone
  EXPECT_EQ(Rgb(img, 350, 150), kGreen);      // order 0 over order 1, though farther
  EXPECT_EQ(Rgb(img, 650, 50), kBlue);        // -1 alone
  EXPECT_EQ(Rgb(img, 800, 200), kWhite);      // -2 over -1
  EXPECT_EQ(Rgb(img, 960, 360), 0xFFFF00u);   // -10 alone
  EXPECT_EQ(Rgb(img, 1050, 450), 0xFF00FFu);  // -100 in front of -10
}

TEST_F(SceneFixture, OrderedSpritesIgnoreDepthButOrderZeroUsesIt) {
  Open(512, 512);
  camera_ = Own(plat::CreateCamera());
  camera_->SetRange(1, 1000);
  // Two order-0 meshes: the nearer wins whatever the creation order.
  plat::Mesh* far = Own(plat::CreateCube());
  far->SetFx(plat::FX_FULLBRIGHT);
  far->SetColour(255, 0, 0);
  far->SetPosition(0, 0, 200);
  far->SetScale(50, 50, 1);
  plat::Mesh* near = Own(plat::CreateCube());
  near->SetFx(plat::FX_FULLBRIGHT);
  near->SetColour(0, 255, 0);
  near->SetPosition(0, 0, 100);
  near->SetScale(10, 10, 1);
  plat::Mesh* farAgain = Own(plat::CreateCube());
  farAgain->SetFx(plat::FX_FULLBRIGHT);
  farAgain->SetColour(0, 0, 255);
  farAgain->SetPosition(0, 0, 300);
  farAgain->SetScale(200, 200, 1);
  QImage img = Frame();
  EXPECT_EQ(Rgb(img, 256, 256), kGreen);
  EXPECT_EQ(Rgb(img, 256 + 40, 256), kRed);
  EXPECT_EQ(Rgb(img, 256 + 150, 256), kBlue);
  // Ordered behind everything: drawn last, over the nearer meshes.
  farAgain->SetOrder(-1);
  img = Frame();
  EXPECT_EQ(Rgb(img, 256, 256), kBlue);
}

// --- Blending and effects ---------------------------------------------------------------

TEST_F(SceneFixture, AlphaAndAdditiveBlending) {
  Open(512, 512);
  OverlayCamera();
  camera_->SetClearColour(100, 50, 0);
  plat::Sprite* half = ColourSprite(255, 0, 0, -1);
  half->SetAlpha(0.5f);
  Place(half, 0, 0, 512, 512);  // the whole left half of the canvas
  plat::Sprite* add = ColourSprite(64, 64, 64, -2);
  add->SetBlend(plat::BLEND_ADD);
  Place(add, 1024, 0, 512, 1024);  // the right third
  const QImage img = Frame();
  Screenshot(img, "blending");
  const QColor a = img.pixelColor(100, 100);
  EXPECT_NEAR(a.red(), (255 + 100) / 2.0, 1);
  EXPECT_NEAR(a.green(), 25, 1);
  EXPECT_NEAR(a.blue(), 0, 1);
  const QColor b = img.pixelColor(450, 100);
  EXPECT_EQ(b.red(), 164);
  EXPECT_EQ(b.green(), 114);
  EXPECT_EQ(b.blue(), 64);
  const QColor bg = img.pixelColor(250, 100);
  EXPECT_EQ(bg.red(), 100);
  EXPECT_EQ(bg.green(), 50);
}

TEST_F(SceneFixture, AlphaZeroHidesAndFullBrightTakesTheEntityColour) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Light* light = Own(plat::CreateLight(1));
  light->SetRotation(45, 45, 45);
  plat::SetAmbientLight(80, 96, 128);
  plat::Mesh* m = Own(plat::CreateCube());
  m->SetPosition(0, 0, 10);
  m->SetColour(128, 144, 160);
  m->SetFx(plat::FX_FULLBRIGHT);
  QImage img = Frame();
  EXPECT_EQ(Rgb(img, 128, 128), 0x8090A0u);
  // Lit, the same mesh no longer shows its plain colour.
  m->SetFx(0);
  img = Frame();
  EXPECT_NE(Rgb(img, 128, 128), 0x8090A0u);
  EXPECT_NE(Rgb(img, 128, 128), kBlack);
  m->SetAlpha(0);
  img = Frame();
  EXPECT_EQ(Rgb(img, 128, 128), kBlack);
  plat::SetAmbientLight(127, 127, 127);
}

TEST_F(SceneFixture, VertexColoursReplaceTheEntityColour) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  m->SetColour(0, 255, 0);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  // Left half red, right half blue: two quads of their own colours.
  auto quad = [&](float x0, float x1, int r, int g, int b) {
    const int a = s->AddVertex(x0, -5, 0), bb = s->AddVertex(x0, 5, 0), c = s->AddVertex(x1, 5, 0),
              d = s->AddVertex(x1, -5, 0);
    for (int v : {a, bb, c, d}) s->SetVertexColour(v, float(r), float(g), float(b), 1);
    s->AddTriangle(a, bb, c);
    s->AddTriangle(a, c, d);
  };
  quad(-5, 0, 255, 0, 0);
  quad(0, 5, 0, 0, 255);
  const QImage img = Frame();
  Screenshot(img, "vertex_colours");
  EXPECT_EQ(Rgb(img, 96, 128), kRed);
  EXPECT_EQ(Rgb(img, 160, 128), kBlue);
  EXPECT_FLOAT_EQ(s->VertexRed(0), 255);
  EXPECT_FLOAT_EQ(s->VertexAlpha(0), 1);
}

TEST_F(SceneFixture, LitVertexColoursFollowTheLight) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::SetAmbientLight(0, 0, 0);
  plat::Light* light = Own(plat::CreateLight(1));  // shines along +z, into the quad's front
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_VERTEX_COLOUR);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  const int a = s->AddVertex(-5, -5, 0), b = s->AddVertex(-5, 5, 0), c = s->AddVertex(5, 5, 0),
            d = s->AddVertex(5, -5, 0);
  for (int v : {a, b, c, d}) {
    s->SetVertexColour(v, 200, 100, 50);
    s->SetVertexNormal(v, 0, 0, -1);  // facing the camera and the light
  }
  s->AddTriangle(a, b, c);
  s->AddTriangle(a, c, d);
  QImage img = Frame();
  const QColor lit = img.pixelColor(128, 128);
  EXPECT_NEAR(lit.red(), 200, 1);
  EXPECT_NEAR(lit.green(), 100, 1);
  EXPECT_NEAR(lit.blue(), 50, 1);
  light->SetRotation(0, 180, 0);  // from behind: only the (black) ambient remains
  img = Frame();
  EXPECT_EQ(Rgb(img, 128, 128), kBlack);
  plat::SetAmbientLight(127, 127, 127);
}

TEST_F(SceneFixture, BackFacesAreCulledUnlessAsked) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_FULLBRIGHT);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  const int a = s->AddVertex(-5, -5, 0), b = s->AddVertex(-5, 5, 0), c = s->AddVertex(5, 5, 0);
  s->AddTriangle(a, c, b);  // anticlockwise as seen: its back
  EXPECT_EQ(Rgb(Frame(), 100, 100), kBlack);
  m->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
  EXPECT_EQ(Rgb(Frame(), 100, 100), kWhite);
}

TEST_F(SceneFixture, WireframeOutlinesFrontFacesAndFillsBackFaces) {
  Open(512, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  // Left square front-facing (clockwise), right square back-facing.
  int v[8];
  const float xs[2][2] = {{-9, -1}, {1, 9}};
  for (int q = 0; q < 2; ++q) {
    v[q * 4 + 0] = s->AddVertex(xs[q][0], -3, 0);
    v[q * 4 + 1] = s->AddVertex(xs[q][0], 3, 0);
    v[q * 4 + 2] = s->AddVertex(xs[q][1], 3, 0);
    v[q * 4 + 3] = s->AddVertex(xs[q][1], -3, 0);
  }
  s->AddTriangle(v[0], v[1], v[2]);
  s->AddTriangle(v[0], v[2], v[3]);
  s->AddTriangle(v[4], v[6], v[5]);
  s->AddTriangle(v[4], v[7], v[6]);
  plat::SetWireframe(true);
  const QImage img = Frame();
  Screenshot(img, "wireframe");
  // Inside the front square only its outline and diagonal are drawn.
  int lit = 0, inside = 0;
  for (int y = 110; y < 146; ++y)
    for (int x = 40; x < 110; ++x, ++inside) lit += Rgb(img, x, y) == kWhite;
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, inside / 5);
  // The back-facing square is filled.
  for (int y = 110; y < 146; y += 5)
    for (int x = 300; x < 420; x += 7) ASSERT_EQ(Rgb(img, x, y), kWhite) << x << "," << y;
  plat::SetWireframe(false);
  const QImage solid = Frame();
  EXPECT_EQ(Rgb(solid, 75, 128), kWhite);
}

// --- Camera ------------------------------------------------------------------------------

TEST_F(SceneFixture, ZoomNarrowsTheViewAndRangeClips) {
  Open(512, 512);
  camera_ = Own(plat::CreateCamera());
  camera_->SetRange(1, 1000);
  plat::Mesh* m = Own(plat::CreateCube());
  m->SetFx(plat::FX_FULLBRIGHT);
  m->SetPosition(0, 0, 100);
  m->SetScale(25, 25, 1);  // half-width 25 at distance ~99: 1/4 of the half-view at zoom 1
  auto width = [&](const QImage& img) {
    int n = 0;
    for (int x = 0; x < img.width(); ++x) n += Rgb(img, x, 256) == kWhite;
    return n;
  };
  const int w1 = width(Frame());
  EXPECT_NEAR(w1, 512 * 25 / 99.0, 2);
  camera_->SetZoom(2);
  EXPECT_NEAR(width(Frame()), 2 * 512 * 25 / 99.0, 2);
  camera_->SetZoom(1);
  camera_->SetRange(1, 50);  // the cube lies beyond the far plane
  EXPECT_EQ(width(Frame()), 0);
  camera_->SetRange(120, 1000);  // and now in front of the near plane
  EXPECT_EQ(width(Frame()), 0);
}

TEST_F(SceneFixture, ViewportAndClearStayInsideTheViewport) {
  Open(1024, 768);
  camera_ = Own(plat::CreateCamera());
  camera_->SetClearColour(0, 0, 255);
  plat::RenderWorld();
  camera_->SetViewport(0, 0, 512, 512);
  camera_->SetClearColour(255, 0, 0);
  const QImage img = Frame();
  EXPECT_EQ(Rgb(img, 10, 10), kRed);  // top-left corner of the canvas
  EXPECT_EQ(Rgb(img, 511, 511), kRed);
  EXPECT_EQ(Rgb(img, 512, 10), kBlue);  // outside the viewport: untouched
  EXPECT_EQ(Rgb(img, 10, 512), kBlue);
  camera_->SetClearMode(false, true);
  camera_->SetClearColour(0, 255, 0);
  EXPECT_EQ(Rgb(Frame(), 10, 10), kRed);  // colour not cleared
}

TEST_F(SceneFixture, ProjectionGivesCanvasPixels) {
  Open(1536, 1024);
  camera_ = Own(plat::CreateCamera());
  plat::ProjectedPoint p = camera_->Project(100, 50, 768);
  EXPECT_TRUE(p.inFront);
  EXPECT_NEAR(p.x, 868, 1e-3);
  EXPECT_NEAR(p.y, 462, 1e-3);
  EXPECT_FALSE(camera_->Project(0, 0, -10).inFront);
  // The projected point is where the pixel shows.
  plat::Mesh* m = Own(plat::CreateCube());
  m->SetFx(plat::FX_FULLBRIGHT);
  m->SetPosition(100, 50, 768);
  m->SetScale(2, 2, 2);
  const QImage img = Frame();
  EXPECT_EQ(Rgb(img, 868, 462), kWhite);
  EXPECT_EQ(Rgb(img, 868, 470), kBlack);
}

TEST_F(SceneFixture, PointingTheOrbitCameraCentresTheTarget) {
  Open(1024, 768);
  camera_ = Own(plat::CreateCamera());
  camera_->SetViewport(0, 0, 512, 512);
  plat::Pivot* world = Own(plat::CreatePivot());
  // The orbit of a map 8000 x 6000 units with heights -500 to 1500, at its start angle.
  camera_->SetPosition(0, 2309.4f, 2250);
  camera_->PointAt(*world, 0);
  const float d = plat::EntityDistance(*camera_, *world);
  EXPECT_NEAR(d, 3224.3, 0.1);
  const plat::ProjectedPoint c = camera_->Project(*world);
  EXPECT_NEAR(c.x, 256, 1e-2);
  EXPECT_NEAR(c.y, 256, 1e-2);
  EXPECT_NEAR(camera_->Rotation().x, 45.74, 0.01);  // looking down
  EXPECT_NEAR(std::abs(camera_->Rotation().y), 180, 1e-3);
  // A point above the target shows above the centre.
  EXPECT_LT(camera_->Project(0, 500, 0).y, 256);
  // A quarter orbit later the camera stands on -x.
  camera_->SetPosition(-4000, 2309.4f, 0);
  camera_->PointAt(*world, 0);
  const plat::ProjectedPoint c2 = camera_->Project(*world);
  EXPECT_NEAR(c2.x, 256, 1e-2);
  EXPECT_NEAR(c2.y, 256, 1e-2);
}

// --- Tree and transforms -----------------------------------------------------------------

TEST_F(SceneFixture, TransformPointBetweenEntitySpaces) {
  // The checkpoint pole of the marker pass: a 2x2x2 box scaled and placed under the world
  // node, its corners expressed in the marker mesh's space.
  plat::Pivot* world = Own(plat::CreatePivot());
  plat::Mesh* markers = plat::CreateMesh(world);
  plat::Mesh* pole = plat::CreateCube(world);
  pole->SetScale(8, 256, 8);
  pole->SetPosition(100 - 50, 0 + 256, 200 + 30);
  const Vec3 lo = plat::TransformPoint(-1, -1, -1, pole, markers);
  const Vec3 hi = plat::TransformPoint(1, 1, 1, pole, markers);
  EXPECT_FLOAT_EQ(lo.x, 42);
  EXPECT_FLOAT_EQ(lo.y, 0);
  EXPECT_FLOAT_EQ(lo.z, 222);
  EXPECT_FLOAT_EQ(hi.x, 58);
  EXPECT_FLOAT_EQ(hi.y, 512);
  EXPECT_FLOAT_EQ(hi.z, 238);
  // With the world node moved and turned, a point keeps its place relative to it.
  world->SetPosition(10, 20, 30);
  world->SetRotation(0, 90, 0);
  const Vec3 g = plat::TransformPoint(1, 0, 0, world, nullptr);  // yaw 90 turns +x to +z
  EXPECT_NEAR(g.x, 10, 1e-5);
  EXPECT_NEAR(g.z, 31, 1e-5);
  const Vec3 back = plat::TransformPoint(g.x, g.y, g.z, nullptr, world);
  EXPECT_NEAR(back.x, 1, 1e-5);
  EXPECT_NEAR(back.y, 0, 1e-5);
  EXPECT_NEAR(back.z, 0, 1e-5);
  const Vec3 markerLo = plat::TransformPoint(-1, -1, -1, pole, markers);
  EXPECT_NEAR(markerLo.x, 42, 1e-3);
  EXPECT_NEAR(markerLo.z, 222, 1e-3);
}

TEST_F(SceneFixture, ParentChangeKeepsTheWorldPlaceAndHideCoversChildren) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Pivot* a = Own(plat::CreatePivot());
  a->SetPosition(5, 0, 0);
  a->SetRotation(0, 30, 0);
  plat::Mesh* child = plat::CreateCube();
  child->SetPosition(0, 0, 10);
  child->SetParent(a, true);
  EXPECT_NEAR(child->Position(true).x, 0, 1e-4);
  EXPECT_NEAR(child->Position(true).z, 10, 1e-4);
  EXPECT_NEAR(child->Rotation(true).y, 0, 1e-3);
  child->SetFx(plat::FX_FULLBRIGHT);
  EXPECT_EQ(Rgb(Frame(), 128, 128), kWhite);
  a->Hide();
  EXPECT_FALSE(child->Visible());
  EXPECT_EQ(Rgb(Frame(), 128, 128), kBlack);
  a->Show();
  // The camera's children move with it: a pivot parented to the camera keeps its offset.
  plat::Pivot* rider = plat::CreatePivot();
  rider->SetParent(camera_, true);
  camera_->SetPosition(100, 0, 0);
  EXPECT_FLOAT_EQ(rider->Position(true).x, 100);
  // Freeing a parent frees its children.
  plat::FreeEntity(child);
  EXPECT_TRUE(a->Children().empty());
}

TEST_F(SceneFixture, SpriteViewModes) {
  Open(512, 512);
  camera_ = Own(plat::CreateCamera());
  camera_->SetRotation(0, 0, 30);  // a rolled camera
  plat::Sprite* facing = Own(plat::CreateSprite());
  facing->SetPosition(0, 0, 100);
  facing->SetSpriteScale(20, 20);
  // Facing the camera: square-on, so its edge stays parallel to the canvas edge.
  QImage img = Frame();
  Screenshot(img, "sprite_facing");
  int top = -1;
  for (int y = 0; y < 512 && top < 0; ++y)
    if (Rgb(img, 256, y) == kWhite) top = y;
  int bottom = -1;
  for (int y = 511; y >= 0 && bottom < 0; --y)
    if (Rgb(img, 256, y) == kWhite) bottom = y;
  ASSERT_GE(top, 0);
  EXPECT_NEAR(bottom - top + 1, 512 * 20 / 100.0, 2);
  EXPECT_EQ(Rgb(img, 256, 256 - 60), kBlack);  // no corner sticking out
  // Free: it keeps its own orientation, so the camera's roll shows it turned.
  facing->SetViewMode(plat::SPRITE_FREE);
  img = Frame();
  int topFree = -1;
  for (int y = 0; y < 512 && topFree < 0; ++y)
    if (Rgb(img, 256, y) == kWhite) topFree = y;
  EXPECT_LT(topFree, top - 5);  // a corner now reaches further up
}

TEST_F(SceneFixture, LargeSurfaceUsesWideVertexNumbers) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  for (int i = 0; i < 70000; ++i) s->AddVertex(100, 100, 0);  // far outside the view
  const int a = s->AddVertex(-5, -5, 0), b = s->AddVertex(-5, 5, 0), c = s->AddVertex(5, 5, 0);
  EXPECT_EQ(a, 70000);
  EXPECT_EQ(s->AddTriangle(a, b, c), 0);
  EXPECT_EQ(s->AddTriangle(a, b, 80000), -1);  // no such vertex: refused
  EXPECT_EQ(s->TriangleVertex(0, 2), c);
  const QImage img = Frame();
  EXPECT_EQ(Rgb(img, 90, 90), kWhite);
}

// --- The switch into 2D drawing and back ----------------------------------------------------

TEST_F(SceneFixture, SwitchTo2DRestoresTheStateSavedAtTheSwitchOut) {
  Open(640, 480);
  camera_ = Own(plat::CreateCamera());
  // 2D drawing state: an orthographic projection, blending, no depth test.
  plat::SwitchTo2D();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 640, 480, 0, -1, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  plat::SwitchFrom2D();
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  plat::Mesh* m = Own(plat::CreateCube());
  m->SetPosition(0, 0, 10);
  m->SetFx(plat::FX_FULLBRIGHT);
  m->SetColour(0, 255, 0);
  EXPECT_EQ(Rgb(Frame(), 320, 240), kGreen);
  plat::SwitchTo2D();
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
  GLfloat proj[16];
  glGetFloatv(GL_PROJECTION_MATRIX, proj);
  EXPECT_NEAR(proj[0], 2.0 / 640, 1e-6);
  EXPECT_NEAR(proj[5], -2.0 / 480, 1e-6);
  plat::SwitchFrom2D();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace

TEST_F(SceneFixture, BulkBuildingRefusesBadInputWhole) {
  plat::Mesh* mesh = plat::CreateMesh();
  plat::Surface* s = mesh->CreateSurface();
  s->Reserve(-5, -5);
  plat::Surface::Vertex v{};
  v.r = v.g = v.b = v.a = 1;
  const plat::Surface::Vertex three[3] = {v, v, v};
  EXPECT_EQ(s->AddVertices(three, 3), 0);
  EXPECT_EQ(s->AddVertices(three, 0), 3);
  EXPECT_EQ(s->AddVertices(three, -1), -1);
  EXPECT_EQ(s->AddVertices(nullptr, 2), -1);
  EXPECT_EQ(s->CountVertices(), 3);

  const std::uint32_t good[3] = {0, 1, 2};
  const std::uint32_t outside[6] = {0, 1, 2, 0, 1, 3};
  EXPECT_EQ(s->AddTriangles(good, 1), 0);
  EXPECT_EQ(s->AddTriangles(outside, 2), -1);  // all or nothing: the good first one is not kept
  EXPECT_EQ(s->AddTriangles(good, -1), -1);
  EXPECT_EQ(s->AddTriangles(nullptr, 1), -1);
  EXPECT_EQ(s->AddTriangles(good, 0), 1);
  EXPECT_EQ(s->CountTriangles(), 1);
  plat::FreeEntity(mesh);
}

TEST_F(SceneFixture, TransformPointsMatchesOnePointAtATime) {
  plat::Pivot* a = plat::CreatePivot();
  a->SetPosition(10, -4, 7);
  a->SetRotation(30, 45, 10);
  a->SetScale(2, 1, 0.5f);
  plat::Pivot* b = plat::CreatePivot(a);
  b->SetPosition(-3, 2, 1);
  b->SetRotation(-20, 90, 0);
  std::vector<plat::Vec3> points{{1, 2, 3}, {-5, 0, 8}, {0, 0, 0}};
  std::vector<plat::Vec3> expected;
  expected.reserve(points.size());
  for (const plat::Vec3& p : points) expected.push_back(plat::TransformPoint(p.x, p.y, p.z, b, nullptr));
  plat::TransformPoints(points.data(), int(points.size()), b, nullptr);
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].x, expected[i].x, 1e-4);
    EXPECT_NEAR(points[i].y, expected[i].y, 1e-4);
    EXPECT_NEAR(points[i].z, expected[i].z, 1e-4);
  }
  plat::FreeEntity(a);
}
