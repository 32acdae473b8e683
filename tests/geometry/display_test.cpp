// Geometry work that needs a display: textures uploaded to a real GL context, the log line in
// a real log area, and a real map rendered through the scene kit.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <cmath>

#include "base/state.h"
#include "geometry/bsp.h"
#include "geometry/textures.h"
#include "platform/archive/zip_reader.h"
#include "platform/gui/controls.h"
#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"
#include "platform/scene/scene.h"
#include "tests/geometry/geometry_fixture.h"
#include "tests/platform/scene/gl_canvas.h"

namespace bsp_testing {
namespace {

// One size serves the window, the viewport and the picture read back, and the map test derives its
// pixel limits from it.
constexpr int kCanvas = 256;

// Shares one window, canvas and renderer among the tests of a suite through static members, and
// resets the texture filters around each test. A derived fixture counts as a suite of its own, so
// the set-up runs again for it and replaces the pointers.
class GlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window is released from its smart pointer because the canvas must outlive this function
    // and serve every test in the suite.
    window_ = plat::MakeTestWindowWithCanvas(kCanvas, kCanvas, &canvas_).release();
    canvas_->MakeCurrent();
    plat::SetGraphicsSize(kCanvas, kCanvas);
    ready_ = plat::InitRenderer();
  }
  void SetUp() override {
    // A failed assertion here keeps the test body from running, so no test touches GL without a
    // renderer.
    ASSERT_TRUE(ready_);
    canvas_->MakeCurrent();
    // With no filters a texture carries just the flags its caller passes, which the exact flag and
    // level checks rely on.
    plat::ClearTextureFilters();
  }
  void TearDown() override {
    plat::ClearTextureFilters();
    plat::AddTextureFilter(QString(), 9);
  }

  // (width, height) of every uploaded level of a GL texture.
  static std::vector<std::pair<int, int>> Levels(unsigned name) { return render_testing::TextureLevels(name); }
  static std::vector<std::uint32_t> Level0(unsigned name, int w, int h) {
    return render_testing::TextureLevel0(name, w, h);
  }
  static plat::ImageRef Filled(int w, int h, int format, std::uint32_t argb) {
    auto img = plat::Image::Create(w, h, format);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img->WritePixel(x, y, argb);
    return img;
  }

  static plat::Window* window_;
  static plat::Canvas* canvas_;
  static bool ready_;
};
plat::Window* GlTest::window_ = nullptr;
plat::Canvas* GlTest::canvas_ = nullptr;
bool GlTest::ready_ = false;

using Sizes = std::vector<std::pair<int, int>>;

TEST_F(GlTest, PowerOfTwoFrameAndMipmapLevels) {
  const auto img = Filled(3, 5, plat::PF_RGB888, 0xFF336699u);
  const auto t = TextureFromPixmap(img, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->fileName.startsWith(QStringLiteral("pixmap")));
  EXPECT_EQ(t->absoluteFileName, t->fileName);
  EXPECT_EQ(t->Flags(), 1);
  // The 3 x 5 source grows to the next power of two on each side: 3 becomes 4 and 5 becomes 8.
  EXPECT_EQ(t->Width(), 4);
  EXPECT_EQ(t->Height(), 8);
  EXPECT_EQ(t->mipmapCount, 0);
  EXPECT_EQ(t->Frames(), 1);
  ASSERT_EQ(t->frameNames.size(), 1u);
  EXPECT_NE(t->GlName(0), 0u);
  EXPECT_EQ(Levels(t->GlName(0)), (Sizes{{4, 8}}));
  EXPECT_EQ(img->Format(), plat::PF_RGB888);  // the source is not changed
  bool listed = false;
  for (const auto& l : plat::LoadedTextures()) listed |= l == t;
  EXPECT_TRUE(listed);

  plat::AddTextureFilter(QString(), 9);  // the kit's filter after the scene set-up
  const auto m = TextureFromPixmap(img, 1);
  // The caller still passes 1; the filter's 9 adds flag 8, which turns the mipmaps on.
  EXPECT_EQ(m->Flags(), 9);
  // The count leaves out level 0: 4 x 8 halves to 2 x 4, 1 x 2 and 1 x 1, and a side that has
  // reached 1 stays there.
  EXPECT_EQ(m->mipmapCount, 3);
  EXPECT_EQ(Levels(m->GlName(0)), (Sizes{{4, 8}, {2, 4}, {1, 2}, {1, 1}}));
  EXPECT_NE(m, t);
  EXPECT_NE(m->fileName, t->fileName);
  plat::FreeTexture(t);
  plat::FreeTexture(m);
}

TEST_F(GlTest, SquareAndWideMipmapChains) {
  const auto square = TextureFromPixmap(Filled(256, 256, plat::PF_RGBA8888, 0xFFFFFFFFu), 8);
  // 256 halves eight times before it reaches 1, so there are nine levels with the base.
  EXPECT_EQ(square->mipmapCount, 8);
  EXPECT_EQ(Levels(square->GlName(0)).size(), 9u);
  EXPECT_EQ(Levels(square->GlName(0)).back(), std::make_pair(1, 1));
  const auto wide = TextureFromPixmap(Filled(256, 64, plat::PF_RGBA8888, 0xFFFFFFFFu), 8);
  // The longer side sets the length of the chain. The 64 side is down to 1 after six halvings and
  // waits there for the other.
  EXPECT_EQ(wide->mipmapCount, 8);
  EXPECT_EQ(Levels(wide->GlName(0)),
            (Sizes{{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}));
  // The chain is declared with the upload, and a texture without flag 8 declares level 0 only.
  EXPECT_EQ(render_testing::TextureMaxLevel(square->GlName(0)), 8);
  EXPECT_EQ(render_testing::TextureMaxLevel(wide->GlName(0)), 8);
  const auto single = TextureFromPixmap(Filled(16, 16, plat::PF_RGBA8888, 0xFFFFFFFFu), 1);
  EXPECT_EQ(render_testing::TextureMaxLevel(single->GlName(0)), 0);
  plat::FreeTexture(single);
  plat::FreeTexture(square);
  plat::FreeTexture(wide);
}

TEST_F(GlTest, AlphaFromBrightnessMaskAndOpaqueCopies) {
  auto rgb = Filled(2, 1, plat::PF_RGB888, 0xFF000000u);
  rgb->WritePixel(1, 0, 0xFF306090u);
  const auto derived = TextureFromPixmap(rgb, 2);
  // Flag 2 on an image without alpha takes it from the mean of the colours: black gives 0, and (48
  // + 96 + 144) / 3 gives 96 for the second pixel.
  EXPECT_EQ(render_testing::TextureImage(*derived)->ReadPixel(0, 0) >> 24, 0u);
  EXPECT_EQ(render_testing::TextureImage(*derived)->ReadPixel(1, 0) >> 24, (0x30u + 0x60u + 0x90u) / 3);

  const auto opaque = TextureFromPixmap(ForceOpaque(rgb), 2);
  // The same black pixel stays solid here, because the opaque copy brings its own alpha and none
  // is derived from brightness.
  EXPECT_EQ(render_testing::TextureImage(*opaque)->ReadPixel(0, 0) >> 24, 255u);

  auto rgba = Filled(2, 1, plat::PF_RGBA8888, 0xFF808080u);
  rgba->WritePixel(0, 0, 0x00808080u);
  const auto kept = TextureFromPixmap(ForceOpaque(rgba), 2);
  // An image that already has alpha keeps it through ForceOpaque, so the clear pixel stays clear.
  EXPECT_EQ(render_testing::TextureImage(*kept)->ReadPixel(0, 0) >> 24, 0u);
  EXPECT_EQ(render_testing::TextureImage(*kept)->ReadPixel(1, 0) >> 24, 255u);

  const auto masked = TextureFromPixmap(ForceOpaque(rgb), 4);
  // Flag 4 clears black pixels even though ForceOpaque made them solid; other colours keep 255.
  EXPECT_EQ(render_testing::TextureImage(*masked)->ReadPixel(0, 0) >> 24, 0u);
  EXPECT_EQ(render_testing::TextureImage(*masked)->ReadPixel(1, 0) >> 24, 255u);
  for (const auto& t : {derived, opaque, kept, masked}) plat::FreeTexture(t);
}

TEST_F(GlTest, UploadedPixelsAndFrames) {
  auto img = plat::Image::Create(4, 2, plat::PF_RGBA8888);
  // Every pixel differs and the last is half transparent, so swapped channels, shifted rows or
  // lost alpha would show.
  const std::uint32_t colours[8] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu,
                                    0xFF101010u, 0xFF202020u, 0xFF303030u, 0x80404040u};
  for (int i = 0; i < 8; ++i) img->WritePixel(i % 4, i / 4, colours[i]);
  const auto whole = TextureFromPixmap(img, 0);
  const auto px = Level0(whole->GlName(0), 4, 2);
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t c = colours[i];  // ARGB; GL gives R, G, B, A bytes
    // Swaps red and blue and leaves green and alpha in place: blue 0xFF0000FF becomes 0xFFFF0000,
    // whose bytes in memory are 00 00 FF FF.
    const std::uint32_t rgba = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16) | (c & 0xFF000000u);
    EXPECT_EQ(px[std::size_t(i)], rgba) << i;
  }
  // Two 2 x 2 frames side by side.
  const auto anim = PixTTexture::LoadAnimTexturePixMap(img, 0, 2, 2, 0, 2);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->Frames(), 2);
  ASSERT_NE(anim->GlName(1), 0u);
  // Frame 1 starts at column 2 of the image, so its first pixel is colours[2], 0xFFFF0000, seen
  // here in GL's byte order.
  EXPECT_EQ(Level0(anim->GlName(1), 2, 2)[0], 0xFF0000FFu);  // pixel (2, 0): red
  // A frame 5 wide does not fit the image of 4, and the next call asks for a frame without height;
  // both give null instead of a texture.
  EXPECT_EQ(PixTTexture::LoadAnimTexturePixMap(img, 0, 5, 2, 0, 1), nullptr);
  EXPECT_EQ(PixTTexture::LoadAnimTexturePixMap(img, 0, 2, 0, 0, 1), nullptr);
  EXPECT_EQ(TextureFromPixmap(img, 128), nullptr);
  EXPECT_EQ(TextureFromPixmap(nullptr, 1), nullptr);

  const auto brush = BrushFromPixmap(img, 1, 0.5f, 0.5f);
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(brush->textureCount, 1);
  ASSERT_NE(brush->GetTexture(0), nullptr);
  EXPECT_EQ(brush->GetTexture(0)->Width(), 4);
  for (const auto& t : {whole, anim, brush->GetTexture(0)}) plat::FreeTexture(t);
}

// A real map through the scene kit, as the coloured render mode draws it.
class RenderedMapTest : public GlTest {
 protected:
  void TearDown() override {
    plat::FreeEntity(Scene.WorldPivot);
    Scene.WorldPivot = nullptr;
    // The reader is a local of the test body and is gone by now, so the global pointer to it must
    // not survive into the next test.
    Controls.ArchiveReader = nullptr;
    ResetBaseState();
    GlTest::TearDown();
  }
};

TEST_F(RenderedMapTest, OpenArenaMapDrawsCentredInTheView) {
  const QString pk3 = QStringLiteral("/usr/share/games/openarena/baseoa/pak6-patch088.pk3");
  plat::ZipReader reader;
  if (!reader.Open(pk3)) GTEST_SKIP() << "openarena-088-data is not installed";
  Controls.ArchiveReader = &reader;
  Selection.CurrentBSP = TBSP::New();
  Scene.WorldPivot = plat::CreatePivot();
  Selection.CurrentBSP->BSP_TextureExcludes = SelectionExcludes();
  const BspOutcome outcome = Selection.CurrentBSP->ReadMap(QStringLiteral("oa_ctf2"));
  reader.Close();
  ASSERT_TRUE(outcome.Built());
  const TBSP& bsp = *Selection.CurrentBSP;

  // The orbit camera's start position for this map (radius and height as the preview takes them).
  const float sx = float(bsp.BSP_MapSizeX), sy = float(bsp.BSP_MapSizeY);
  // A map of 2400 x 600 gives r = 200 and a height of sqrt(2400 * 600) / 3 = 400, unless twice the
  // sum of BSP_Z1 and BSP_Z2 is more. The camera then stands 1.5 * 200 * 600 / 2400 = 75 from the
  // pivot along z.
  const float r = std::min(sx, sy) / 3;
  const float h = std::max(float(std::sqrt(double(sx) * sy) / 3), float((bsp.BSP_Z1 + bsp.BSP_Z2) * 2));
  plat::Camera* camera = plat::CreateCamera();
  camera->SetViewport(0, 0, kCanvas, kCanvas);
  camera->SetPosition(0, h, 1.5f * r * sy / sx, true);
  camera->PointAt(*Scene.WorldPivot);
  const float d = plat::EntityDistance(*camera, *Scene.WorldPivot);
  // The range follows the distance, so maps of any size fit: a distance of 400 gives 50 to 1600.
  camera->SetRange(d * 0.125f, d * 4);
  plat::Light* light = plat::CreateLight(1, Scene.WorldPivot);
  light->SetRotation(45, 45, 0);
  // Hidden before the render, so that it adds nothing to the pixels counted below.
  Selection.PreviewSolid->Hide();

  plat::RenderWorld();
  const QImage shot = render_testing::ReadBackBuffer(kCanvas, kCanvas);
  // The picture is saved on request only; the checks below work on the copy in memory.
  if (qEnvironmentVariableIsSet("GEOMETRY_SHOTS")) {
    QDir().mkpath(QStringLiteral("/tmp/geometry-shots"));
    shot.save(QStringLiteral("/tmp/geometry-shots/oa_ctf2.png"));
  }
  plat::FreeEntity(camera);
  plat::FreeEntity(light);

  // The map covers a good part of the view, and its middle lies near the view's middle.
  int lit = 0;
  double cx = 0, cy = 0;
  for (int y = 0; y < kCanvas; ++y)
    for (int x = 0; x < kCanvas; ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != 0) ++lit, cx += x, cy += y;
  // More than 6553 of the 65536 pixels must be other than black. Being an assertion, it also stops
  // the test before the divisions below could meet a count of 0.
  ASSERT_GT(lit, kCanvas * kCanvas / 10);
  // The mean position of the lit pixels may be off by about 42 pixels sideways and, on the next
  // line, 64 vertically.
  EXPECT_NEAR(cx / lit, kCanvas / 2.0, kCanvas / 6.0);
  EXPECT_NEAR(cy / lit, kCanvas / 2.0, kCanvas / 4.0);
}

// The log line of LoadBSP, in a real main window's log area.
class LogLineTest : public GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    plat::StartGui();
    window_ = plat::CreateMainWindow(QStringLiteral("geometry log"), 0, 0, 640, 200);
    log_ = plat::CreateTextArea(*window_, {0, 0, 600, 150}, plat::Layout::Default);
    // Controls gets plain pointers while the fixture keeps ownership, so TearDown has to clear
    // them before it destroys the widgets.
    Controls.MainWindow = window_.get();
    Controls.LogArea = log_.get();
  }
  void TearDown() override {
    Controls.MainWindow = nullptr;
    Controls.LogArea = nullptr;
    // The text area was created inside the window, so it goes first.
    log_.reset();
    window_.reset();
    GeometryTest::TearDown();
  }
  QString LastLine() const { return log_->Text().split(QLatin1Char('\n')).last(); }

  std::unique_ptr<plat::Window> window_;
  std::unique_ptr<plat::TextArea> log_;
};

TEST_F(LogLineTest, TimeAndCountsOrTheProblem) {
  BspWriter w;
  const int s = w.AddShader("t");
  // 45678 triangles of three corners make the 137034 vertices in the log line. All corners lie on
  // one point, as only the counts matter.
  std::vector<Vertex> corners(45678 * 3, At(1, 2, 3));
  w.AddFace(s, corners);
  w.AddWorldModel();
  Load(w.Build(), QStringLiteral("oasis"));
  // The time varies from run to run and matches as digits; the rest must fit exactly, including
  // the dots that group the thousands.
  const QRegularExpression line(
      QStringLiteral("^Map oasis assembled in \\d+ms\\. Map has 45\\.678 and 137\\.034 Vertices$"));
  EXPECT_TRUE(line.match(LastLine()).hasMatch()) << LastLine().toStdString();
  EXPECT_EQ(window_->StatusText(), LastLine());

  // The file is stored under another path, so the lookup of maps/oasis.bsp finds nothing and the
  // log shows a warning, not an error.
  Load(w.Build(), QStringLiteral("oasis"), {}, QStringLiteral("maps/elsewhere.bsp"));
  EXPECT_EQ(LastLine(), QStringLiteral("Warning! No map geometry found: maps/oasis.bsp"));

  // The end, 0x7FFFFF00 + 44 = 0x7FFFFF2C, still fits a signed 32-bit number, so this tests the
  // bounds check without overflow. The vertex bytes themselves remain in the file.
  w.directory[kVertices] = {0x7FFFFF00, 44};
  Load(w.Build(), QStringLiteral("oasis"));
  EXPECT_EQ(LastLine(),
            QStringLiteral(
                "Error! Damaged map geometry, no preview: maps/oasis.bsp (the vertex lump lies outside the file)"));
}

}  // namespace
}  // namespace bsp_testing
