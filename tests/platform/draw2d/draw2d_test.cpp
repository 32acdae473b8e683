// The 2D layer drawn for real: text extents against the reported width and height, scale,
// rectangles and outlines, colour, alpha and blend modes, fonts and presenting.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "platform/draw2d/draw2d.h"
#include "platform/system/embedded.h"
#include "tests/platform/scene/gl_canvas.h"

namespace {

using namespace render_testing;

const char* kMono = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";
const char* kSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";

// Starts inside out, so the first lit pixel sets all four sides through min and max. Pixels 10 to
// 39 give left 10, right 40 and width 30. Width and Height mean nothing while Empty is true.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
  bool Empty() const { return right < 0; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// Any pixel that is not black counts as lit, so the result is useful only over the black
// background that Clear leaves.
Box LitBox(const QImage& img) {
  Box b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (Rgb(img, x, y) != 0) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

// Colour, alpha, scale, blend mode and font are set through free functions and outlive a test, so
// SetUp puts them in a known state each time.
class Draw2D : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = std::make_unique<GlCanvas>(640, 480);
    ASSERT_TRUE(canvas_->Ok()) << "no OpenGL context (run under xvfb-run)";
    // What the overlay's 2D pass sets up: canvas pixels, origin top left.
    plat::gl::MatrixModeProjection();
    plat::gl::LoadIdentity();
    // Passing 480 as bottom and 0 as top turns the y axis over: y grows downwards, as in the
    // images read back.
    plat::gl::Ortho(0, 640, 480, 0, -1, 1);
    plat::gl::MatrixModeModelView();
    plat::gl::LoadIdentity();
    Clear();
    plat::SetColour(255, 255, 255);
    plat::SetAlpha(1);
    plat::SetScale(1, 1);
    plat::SetBlend(plat::Blend2D::Alpha);
  }
  // The font and presenter are let go while the context still exists. A presenter left in place
  // could also refer to locals of a finished test.
  void TearDown() override {
    plat::SetImageFont(nullptr);
    plat::SetPresenter(nullptr);
    canvas_.reset();
  }
  static void Clear() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  QImage Read() { return canvas_->ReadBack(); }
  std::unique_ptr<GlCanvas> canvas_;
};

// Uses no fixture, since SetUp would overwrite the very defaults checked here. For the same reason
// it has to run before the fixture tests: they leave the blend mode changed.
TEST(Draw2DDefaults, StartInMaskModeWhiteAtScaleOne) {
  EXPECT_EQ(plat::GetBlend(), plat::Blend2D::Mask);
  int r, g, b;
  plat::GetColour(r, g, b);
  // With 255 as the highest channel value, the sum reaches 765 only when all three are full.
  EXPECT_EQ(r + g + b, 3 * 255);
  EXPECT_FLOAT_EQ(plat::GetAlpha(), 1);
  float sx, sy;
  plat::GetScale(sx, sy);
  EXPECT_FLOAT_EQ(sx, 1);
  EXPECT_FLOAT_EQ(sy, 1);
  EXPECT_EQ(plat::TextWidth("no font"), 0);
  EXPECT_EQ(plat::TextHeight("no font"), 0);
}

TEST_F(Draw2D, TextStaysInsideItsReportedExtent) {
  auto font = plat::LoadImageFont(kSans, 32, plat::FONT_SMOOTH);
  ASSERT_TRUE(font);
  plat::SetImageFont(font);
  for (const QString& text : {QString("Hg"), QString("Launch oasis"), QString("W_j|")}) {
    Clear();
    plat::DrawText(text, 50, 60);
    const QImage img = Read();
    // The lengths 2, 12 and 4 differ, so each text gets a picture name of its own.
    Screenshot(img, "text_" + QString::number(text.size()));
    const Box b = LitBox(img);
    ASSERT_FALSE(b.Empty()) << text.toStdString();
    const int w = plat::TextWidth(text), h = plat::TextHeight(text);
    // One pixel of slack at either side allows for ink that leans slightly out of its advance. Top
    // and bottom get none.
    EXPECT_GE(b.left, 50 - 1) << text.toStdString();
    EXPECT_GE(b.top, 60);
    EXPECT_LE(b.right, 50 + w + 1);
    EXPECT_LE(b.bottom, 60 + h);
    // The ink fills most of the advance width and, with a descender, most of the height.
    EXPECT_GE(b.Width(), w * 3 / 4) << text.toStdString();
    EXPECT_GE(b.Height(), h / 2);
  }
}

TEST_F(Draw2D, WidthIsTheSumOfAdvances) {
  auto mono = plat::LoadImageFont(kMono, 20, plat::FONT_SMOOTH);
  ASSERT_TRUE(mono);
  plat::SetImageFont(mono);
  // Holds only without kerning between the letters: the width is a plain sum over the characters.
  EXPECT_EQ(plat::TextWidth("ab"), plat::TextWidth("a") + plat::TextWidth("b"));
  EXPECT_EQ(plat::TextWidth("iiii"), plat::TextWidth("WWWW"));  // one advance for every letter
  EXPECT_EQ(plat::TextWidth(""), 0);
  // The height belongs to the font, not to the letters in the text.
  EXPECT_EQ(plat::TextHeight("x"), plat::TextHeight("Xy"));
  EXPECT_EQ(plat::TextHeight("x"), mono->Height());
  EXPECT_GT(plat::TextWidth(QString::fromUtf8("äÖß")), 0);
  EXPECT_EQ(mono->TextWidth("ab"), plat::TextWidth("ab"));
  // No glyph for control characters or characters outside the face.
  EXPECT_EQ(plat::TextWidth(QString("a\r\nb\t")), plat::TextWidth("ab"));
  EXPECT_EQ(plat::TextWidth(QString(QChar(0xE000))), 0);  // private use: not in the face
  // A larger size is wider in proportion.
  auto big = plat::LoadImageFont(kMono, 40, plat::FONT_SMOOTH);
  // The margin is one pixel for each of the four letters, room for advances rounded to whole
  // pixels at both sizes.
  EXPECT_NEAR(big->TextWidth("abcd"), 2 * mono->TextWidth("abcd"), 4);
}

TEST_F(Draw2D, ControlCharactersDrawNothing) {
  plat::SetImageFont(plat::LoadImageFont(kSans, 24, plat::FONT_SMOOTH));
  plat::DrawText(QString("\r\n\t\x01"), 10, 10);
  EXPECT_TRUE(LitBox(Read()).Empty());
}

TEST_F(Draw2D, ScaleStretchesTextAboutItsCorner) {
  auto font = plat::LoadImageFont(kMono, 16, plat::FONT_SMOOTH);
  plat::SetImageFont(font);
  plat::DrawText("05", 20, 20);
  const Box one = LitBox(Read());
  Clear();
  plat::SetScale(5, 5);
  plat::DrawText("05", 20, 20);
  const QImage img = Read();
  Screenshot(img, "text_scale5");
  const Box five = LitBox(img);
  plat::SetScale(1, 1);
  EXPECT_NEAR(five.Width(), 5 * one.Width(), 6);
  EXPECT_NEAR(five.Height(), 5 * one.Height(), 6);
  // The drawing position stays fixed while the offset of the ink from it grows: ink starting 2
  // pixels in at scale one starts about 10 pixels in at scale five, at x = 30.
  EXPECT_NEAR(five.left - 20, 5 * (one.left - 20), 3);
  EXPECT_LE(five.right, 20 + 5 * plat::TextWidth("05") + 2);
}

TEST_F(Draw2D, RectanglesAndOutlines) {
  plat::SetColour(255, 0, 0);
  plat::SetBlend(plat::Blend2D::Solid);
  // Covers x from 10 to 39 and the single row 20, hence the exclusive edges 40 and 21 below.
  plat::DrawRect(10, 20, 30, 1);
  QImage img = Read();
  const Box b = LitBox(img);
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.right, 40);
  EXPECT_EQ(b.top, 20);
  EXPECT_EQ(b.bottom, 21);
  EXPECT_EQ(Rgb(img, 25, 20), 0xFF0000u);
  // With texturing off and lines as the polygon mode, only the border shows.
  Clear();
  plat::gl::Disable(plat::gl::Capability::Texture2D);
  plat::gl::PolygonMode(plat::gl::Polygon::Line);
  plat::SetColour(32, 32, 32);
  plat::DrawRect(100, 100, 200, 150);
  // Filling and texturing come back before the next rectangle, whose lit size is checked as a
  // solid area.
  plat::gl::PolygonMode(plat::gl::Polygon::Fill);
  plat::gl::Enable(plat::gl::Capability::Texture2D);
  img = Read();
  Screenshot(img, "outline");
  EXPECT_EQ(Rgb(img, 200, 175), 0u);  // inside
  const Box o = LitBox(img);
  EXPECT_NEAR(o.left, 100, 1);
  EXPECT_NEAR(o.right, 300, 1);
  EXPECT_NEAR(o.top, 100, 1);
  EXPECT_NEAR(o.bottom, 250, 1);
  // A line may land on either neighbouring pixel row, so the colour is sampled on the row actually
  // found. 32 is 0x20 in each channel.
  EXPECT_EQ(Rgb(img, 200, o.top), 0x202020u);
  // The drawing scale stretches rectangles too.
  Clear();
  plat::SetScale(2, 3);
  plat::DrawRect(10, 10, 5, 5);
  plat::SetScale(1, 1);
  const Box s = LitBox(Read());
  EXPECT_EQ(s.Width(), 10);
  EXPECT_EQ(s.Height(), 15);
}

TEST_F(Draw2D, AlphaActsOnlyInAlphaBlending) {
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  plat::SetColour(255, 255, 255);
  plat::SetAlpha(0.25f);
  plat::SetBlend(plat::Blend2D::Alpha);
  plat::DrawRect(0, 0, 10, 10);
  plat::SetBlend(plat::Blend2D::Solid);
  plat::DrawRect(20, 0, 10, 10);
  plat::SetAlpha(1);
  const QImage img = Read();
  const QColor a = img.pixelColor(5, 5);
  // A quarter of white over blue gives red 0.25 * 255 = 63.75, about 64, while blue stays at 0.25
  // * 255 + 0.75 * 255 = 255. The solid rectangle ignores the same alpha and comes out pure white.
  EXPECT_NEAR(a.red(), 64, 1);
  EXPECT_NEAR(a.blue(), 255, 1);
  EXPECT_EQ(Rgb(img, 25, 5), 0xFFFFFFu);
}

TEST_F(Draw2D, SmoothStyleAntiAliasesAndMaskDropsTheEdges) {
  auto smooth = plat::LoadImageFont(kSans, 24, plat::FONT_SMOOTH);
  auto sharp = plat::LoadImageFont(kSans, 24, 0);
  // Counts pixels between black and full red. White text on black has equal channels, so red alone
  // shows how far a pixel is covered.
  auto partial = [&](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const int r = qRed(img.pixel(x, y));
        n += r > 0 && r < 255;
      }
    return n;
  };
  plat::SetImageFont(smooth);
  plat::DrawText("Sow", 10, 10);
  EXPECT_GT(partial(Read()), 10);
  Clear();
  plat::SetImageFont(sharp);
  plat::DrawText("Sow", 10, 10);
  QImage img = Read();
  EXPECT_EQ(partial(img), 0);
  EXPECT_FALSE(LitBox(img).Empty());
  Clear();
  plat::SetImageFont(smooth);
  // The same smooth font in mask mode: a partly covered pixel is now either dropped or drawn in
  // full.
  plat::SetBlend(plat::Blend2D::Mask);
  plat::DrawText("Sow", 10, 10);
  img = Read();
  EXPECT_EQ(partial(img), 0);
  EXPECT_FALSE(LitBox(img).Empty());
}

TEST_F(Draw2D, ManyGlyphsSpillOverAtlasPages) {
  auto font = plat::LoadImageFont(kSans, 120, plat::FONT_SMOOTH);
  plat::SetImageFont(font);
  QString all;
  // Codes 33 to 399 make 367 characters, drawn eight at a time at a large size so that one page
  // cannot hold them.
  for (char16_t c = 33; c < 400; ++c) all += QChar(c);
  for (int i = 0; i < all.size(); i += 8) {
    Clear();
    plat::DrawText(all.mid(i, 8), 0, 0);
  }
  // Early glyphs still show after later pages were made.
  Clear();
  plat::DrawText("AB", 10, 10);
  EXPECT_FALSE(LitBox(Read()).Empty());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Draw2D, FontSources) {
  QFile f(kMono);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Registration receives just a pointer and a size. Being static, the bytes stay valid after this
  // test ends, while the registered name may still be looked up.
  static const QByteArray ttf = f.readAll();
  plat::RegisterEmbeddedFile("media/font/test.ttf", reinterpret_cast<const unsigned char*>(ttf.constData()),
                             std::size_t(ttf.size()));
  auto embedded = plat::LoadImageFont("media/font/test.ttf", 21, plat::FONT_SMOOTH);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->PixelSize(), 21);
  EXPECT_FALSE(plat::LoadImageFont("media/font/none.ttf", 21, plat::FONT_SMOOTH));
  EXPECT_FALSE(plat::LoadImageFontData(QByteArray("not a font"), 21, plat::FONT_SMOOTH));
  // FreeType reads a cut file lazily: it may open, but its glyphs then read nothing beyond the data.
  if (auto cut = plat::LoadImageFontData(ttf.left(ttf.size() / 3), 21, plat::FONT_SMOOTH)) {
    plat::SetImageFont(cut);
    plat::TextWidth(QString::fromUtf8("abc äöü ₤"));
    plat::DrawText(QString::fromUtf8("abc äöü ₤"), 0, 0);
  }
  // A pixel size of zero is refused even though the font data is good.
  EXPECT_FALSE(plat::LoadImageFontData(ttf, 0, plat::FONT_SMOOTH));
}

TEST_F(Draw2D, GraphicsSizeAndPresenting) {
  EXPECT_EQ(plat::GraphicsWidth(), 640);
  EXPECT_EQ(plat::GraphicsHeight(), 480);
  std::vector<bool> calls;
  // Flip hands its wait flag to the presenter, and the recorded list proves both the values and
  // their order.
  plat::SetPresenter([&](bool wait) { calls.push_back(wait); });
  plat::Flip(true);
  plat::Flip(false);
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
  plat::SetPresenter(nullptr);
  // Without a presenter the current surface is swapped: the drawn frame becomes the front.
  plat::SetColour(0, 255, 0);
  plat::SetBlend(plat::Blend2D::Solid);
  plat::DrawRect(0, 0, 640, 480);
  plat::Flip(false);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
