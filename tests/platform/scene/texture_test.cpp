// Textures of the scene kit: filters, mipmap levels, alpha and mask, the reuse test, frames,
// scale and offset, and the copy of the back buffer.
#include <ostream>
#include "platform/system/embedded.h"
#include "tests/platform/scene/scene_fixture.h"

namespace {

using namespace render_testing;

// Fills a new image with one colour. The pattern has no detail, so the tests that use it look only
// at sizes, flags, reuse and the colour drawn.
plat::ImageRef Solid(int w, int h, int format, std::uint32_t argb) {
  plat::ImageRef img = plat::Image::Create(w, h, format);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img->WritePixel(x, y, argb);
  return img;
}

// One upload and what it must give. levels runs from level 0 down, so its first entry is also the
// expected size of the texture, after the sides have been rounded up to powers of two: a 3 x 5
// image gives 4 x 8.
struct MipCase {
  int w, h, flags;
  bool defaultFilter;
  std::vector<std::pair<int, int>> levels;
};

// googletest finds this by argument lookup and uses it to name the case in its messages. The
// expected levels are left out.
void PrintTo(const MipCase& c, std::ostream* os) {
  *os << c.w << "x" << c.h << "_flags" << c.flags << (c.defaultFilter ? "_filter" : "");
}

class MipLevels : public SceneFixture, public ::testing::WithParamInterface<MipCase> {};

TEST_P(MipLevels, UploadsEveryLevelOnlyWithFlag8) {
  const MipCase c = GetParam();
  Open(64, 64);
  // Open clears the filters before it starts the renderer, yet the defaultFilter cases expect 9 to
  // be or-ed into their flags, so a filter is in force once Open returns. The other cases have to
  // clear it again here to get their flags through unchanged.
  if (!c.defaultFilter) plat::ClearTextureFilters();
  plat::ImageRef img = Solid(c.w, c.h, plat::PF_RGB888, 0xFF336699);
  plat::TextureRef t = plat::LoadTextureFromImage(*img, "pixmap-test", c.flags);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Width(), c.levels.front().first);
  EXPECT_EQ(t->Height(), c.levels.front().second);
  // mipmapCount leaves out level 0: the four levels of the filtered 3 x 5 case give 3, which is
  // also the number of the last level in GL.
  EXPECT_EQ(t->mipmapCount, int(c.levels.size()) - 1);
  EXPECT_EQ(t->Frames(), 1);
  EXPECT_EQ(TextureLevels(t->GlName(0)), c.levels);
  // Declared with the upload, before anything draws the texture.
  EXPECT_EQ(TextureMaxLevel(t->GlName(0)), t->mipmapCount);
  // The filter adds bits and removes none: 51 | 9 is 59. Bit 8, which asks for the chain, is not
  // in 51 and comes from the filter alone.
  EXPECT_EQ(t->Flags(), c.defaultFilter ? (c.flags | 9) : c.flags);
}

// In the 256 x 64 case the short side reaches 1 first and stays there while the long one goes on
// halving: 4 x 1, 2 x 1, 1 x 1.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MipLevels,
    ::testing::Values(
        MipCase{3, 5, 1, false, {{4, 8}}}, MipCase{3, 5, 1, true, {{4, 8}, {2, 4}, {1, 2}, {1, 1}}},
        MipCase{
            256, 256, 8, false, {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        MipCase{256, 64, 8, false, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        MipCase{51, 51, 51, true, {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}}));

TEST_F(SceneFixture, AlphaFromBrightnessOnlyWithoutOwnAlpha) {
  Open(64, 64);
  plat::ImageRef rgb = plat::Image::Create(2, 1, plat::PF_RGB888);
  rgb->WritePixel(0, 0, 0xFF000000);  // black
  rgb->WritePixel(1, 0, 0xFF306090);
  plat::TextureRef t = plat::LoadTextureFromImage(*rgb, "a", plat::TX_ALPHA);
  ASSERT_TRUE(t);
  EXPECT_EQ(TextureImage(*t)->ReadPixel(0, 0), 0x00000000u);
  // The alpha is the mean of the three channels: (48 + 96 + 144) / 3 = 96, or 0x60, so the pixel
  // reads 0x60306090. The colour itself is not scaled by it.
  EXPECT_EQ(TextureImage(*t)->ReadPixel(1, 0), (0x30u + 0x60u + 0x90u) / 3 << 24 | 0x306090u);
  plat::ImageRef rgba = plat::Image::Create(1, 1, plat::PF_RGBA8888);
  rgba->WritePixel(0, 0, 0x00FFFFFF);  // white, transparent
  plat::TextureRef u = plat::LoadTextureFromImage(*rgba, "b", plat::TX_ALPHA);
  // Brightness would have made this white pixel opaque, so an alpha of 0 shows that the image's
  // own channel was kept.
  EXPECT_EQ(TextureImage(*u)->ReadPixel(0, 0), 0x00FFFFFFu);
  plat::TextureRef m = plat::LoadTextureFromImage(*rgb, "c", plat::TX_MASKED);
  // Masking is all or nothing: black gets alpha 0 and the other pixel 0xFF. Only the alpha of the
  // black one is checked, not the colour left under it.
  EXPECT_EQ(TextureImage(*m)->ReadPixel(0, 0) >> 24, 0u);
  EXPECT_EQ(TextureImage(*m)->ReadPixel(1, 0), 0xFF306090u);
  EXPECT_EQ(plat::LoadTextureFromImage(*rgb, "d", plat::TX_CUBE_MAP), nullptr);
}

TEST_F(SceneFixture, ReuseTestAndFreeing) {
  Open(64, 64);
  plat::ImageRef img = Solid(4, 4, plat::PF_RGB888, 0xFFFF0000);
  plat::TextureRef a = plat::LoadTextureFromImage(*img, "same", 1);
  plat::TextureRef b = plat::LoadTextureFromImage(*img, "same", 1);
  plat::TextureRef c = plat::LoadTextureFromImage(*img, "same", 2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(plat::LoadedTextures().size(), 2u);
  // The search is given 9, not the 1 passed to the load, because a texture is kept under its flags
  // after the filter: 1 | 9 = 9.
  EXPECT_EQ(plat::FindLoadedTexture("same", 9, 2, 1, 1, 0, 0, 0), a);
  a->SetScale(2, 2);
  // The scale is part of the match, so a texture that one user has rescaled is not handed to the
  // next one loading the same name.
  EXPECT_EQ(plat::FindLoadedTexture("same", 9, 2, 1, 1, 0, 0, 0), nullptr);
  plat::FreeTexture(a);
  EXPECT_EQ(plat::LoadedTextures().size(), 1u);
  // The reference still keeps the object alive after the freeing; only its GL texture is gone, and
  // the name reads 0.
  EXPECT_EQ(a->GlName(0), 0u);
  // A mesh still holding the freed texture draws untextured.
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateCube());
  m->SetFx(plat::FX_FULLBRIGHT);
  m->SetPosition(0, 0, 10);
  m->SetTexture(a);
  EXPECT_EQ(Rgb(Frame(), 32, 32), 0xFFFFFFu);
  // The freed texture is out of the list, so the same load makes a new one.
  plat::TextureRef d = plat::LoadTextureFromImage(*img, "same", 1);
  // a is still held here, so its address cannot have been reused and the comparison really tells
  // two objects apart.
  EXPECT_NE(d, a);
  m->SetTexture(d);
  EXPECT_EQ(Rgb(Frame(), 32, 32), 0xFF0000u);
  m->SetTexture(c);  // alpha from brightness: red blends at a third
  // The alpha of pure red is (255 + 0 + 0) / 3 = 85, so over black the red comes out as 85, or
  // 0x55.
  EXPECT_EQ(Rgb(Frame(), 32, 32), 0x550000u);
}

TEST_F(SceneFixture, TexturesFromEmbeddedFilesAndFrames) {
  Open(256, 256);
  // A strip of four 8 x 8 frames: red, green, blue, white.
  static QByteArray png;
  plat::ImageRef strip = plat::Image::Create(32, 8, plat::PF_RGB888);
  const std::uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (int f = 0; f < 4; ++f)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) strip->WritePixel(f * 8 + x, y, colours[f]);
  png = strip->EncodePNG(6);
  // The file is registered by bare pointer and length. png is static, so the bytes outlive this
  // test.
  plat::RegisterEmbeddedFile("media/test/strip.png", reinterpret_cast<const unsigned char*>(png.constData()),
                             std::size_t(png.size()));
  plat::TextureRef anim = plat::LoadAnimTexture("media/test/strip.png", 1, 8, 8, 0, 4);
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->Frames(), 4);
  EXPECT_EQ(anim->Width(), 8);
  EXPECT_EQ(anim->fileName, QString("media/test/strip.png"));
  // Frames that nothing has drawn yet: each declares its chain (8 x 8 down to 1 x 1).
  for (int f = 0; f < 4; ++f) {
    // The load passed only flag 1; the chain of 8, 4, 2 and 1 comes from the filter that Open
    // leaves in force.
    EXPECT_EQ(TextureLevels(anim->GlName(f)).size(), 4u) << "frame " << f;
    EXPECT_EQ(TextureMaxLevel(anim->GlName(f)), 3) << "frame " << f;
  }
  EXPECT_EQ(plat::LoadAnimTexture("media/test/strip.png", 1, 8, 8, 0, 4), anim);
  EXPECT_EQ(plat::LoadTexture("media/test/missing.png", 1), nullptr);
  EXPECT_EQ(plat::LoadCubeMap("media/test/missing.png", 128, nullptr), nullptr);

  camera_ = Own(plat::CreateCamera());
  plat::Sprite* s = Own(plat::CreateSprite());
  s->SetPosition(0, 0, 10);
  s->SetSpriteScale(5, 5);
  for (int f = 0; f < 4; ++f) {
    s->SetTexture(anim, f);
    EXPECT_EQ(Rgb(Frame(), 128, 128), colours[f] & 0xFFFFFF) << "frame " << f;
  }
}

TEST_F(SceneFixture, ScaleAndOffsetCountTextureCoordinatesInPixels) {
  Open(256, 256);
  // Four 16 x 16 icons side by side, as the category strip holds them.
  plat::ImageRef strip = plat::Image::Create(64, 16, plat::PF_RGB888);
  const std::uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
  for (int i = 0; i < 4; ++i)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) strip->WritePixel(i * 16 + x, y, colours[i]);
  plat::TextureRef t = plat::LoadTextureFromImage(*strip, "icons", 1);
  t->SetScale(64, 16);
  // The offset counts in pixels too, once the scale is set. Were it half the texture's width, the
  // centre of icon 0 would move from 8 / 64 = 0.125 to 0.625, which lies in icon 2.
  t->SetOffset(0.5f, 0.5f);
  camera_ = Own(plat::CreateCamera());
  plat::Sprite* s = Own(plat::CreateSprite());
  s->SetPosition(0, 0, 10);
  s->SetSpriteScale(5, 5);
  s->SetFx(plat::FX_FULLBRIGHT);
  s->SetViewMode(plat::SPRITE_FREE);
  s->SetTexture(t);
  plat::Surface* surf = s->GetSurface(1);
  for (int i = 0; i < 4; ++i) {
    // Corners 0 and 1 take the icon's left edge, 2 and 3 its right. For icon 2 that is 32 to 48,
    // with the centre at 40 / 64 = 0.625, inside the third quarter. The coordinates change between
    // frames, so each change must reach the next drawing.
    surf->SetVertexTexCoords(0, 16.f * i, 16, 0, 0);
    surf->SetVertexTexCoords(1, 16.f * i, 0, 0, 0);
    surf->SetVertexTexCoords(2, 16.f * i + 16, 0, 0, 0);
    surf->SetVertexTexCoords(3, 16.f * i + 16, 16, 0, 0);
    const QImage img = Frame();
    EXPECT_EQ(Rgb(img, 128, 128), colours[i] & 0xFFFFFF) << "icon " << i;
  }
}

TEST_F(SceneFixture, BackBufferCopyShowsUprightThroughAMirroredScale) {
  Open(1536, 1024);
  OverlayCamera();
  // Pass 1: a pattern in the 512 x 512 top-left viewport.
  camera_->SetViewport(0, 0, 512, 512);
  camera_->SetRange(1, 100);
  overlay_->Hide();
  plat::Pivot* world = Own(plat::CreatePivot());
  const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int q = 0; q < 4; ++q) {
    plat::Mesh* cube = plat::CreateCube(world);
    cube->SetFx(plat::FX_FULLBRIGHT);
    cube->SetColour(float(colours[q][0]), float(colours[q][1]), float(colours[q][2]));
    cube->SetScale(4.5f, 4.5f, 0.5f);
    // The front faces lie at z = 9.5 - 0.5 = 9, where the view at zoom 1 reaches from -9 to 9, so
    // the four 9-unit squares fill the viewport exactly: red and green above, blue and white
    // below.
    cube->SetPosition(q % 2 ? 4.5f : -4.5f, q < 2 ? 4.5f : -4.5f, 9.5f);
  }
  plat::Mesh* marker = plat::CreateCube(world);  // off-centre, to catch a mirror image
  marker->SetFx(plat::FX_FULLBRIGHT);
  marker->SetColour(255, 0, 255);
  marker->SetScale(1, 2, 0.1f);
  marker->SetPosition(-6, 5, 8.5f);
  plat::RenderWorld();
  const QImage original = canvas_->ReadBack();
  plat::TextureRef tex = plat::CreateTexture(512, 512, plat::TX_COLOUR, 1);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->Flags(), plat::TX_COLOUR);  // no filter flags for an empty texture
  EXPECT_EQ(tex->mipmapCount, 0);
  tex->SetScale(1, -1);
  // The copy has to come before the next render, which draws over the back buffer. GL counts its
  // rows from the bottom, hence the negative vertical scale set above.
  plat::CopyBackBufferToTexture(tex);

  // Pass 2: the overlay with the copy on a tile, one virtual unit per pixel.
  world->Hide();
  overlay_->Show();
  camera_->SetViewport(0, 0, 1536, 1024);
  // Place puts sprites at half the virtual width, z = 768, which the far range of 100 from the
  // first pass would clip.
  camera_->SetRange(1, 3072);
  plat::Sprite* tile = ColourSprite(255, 255, 255, -1);
  tile->SetTexture(tex);
  Place(tile, 1024, 0, 512, 512);
  const QImage shown = Frame();
  Screenshot(original.copy(0, 0, 512, 512), "backbuffer_original");
  Screenshot(shown, "backbuffer_tile");
  int mismatches = 0;
  // The tile is lifted by one pixel: its row y shows the original's row y + 1.
  for (int y = 0; y < 510; ++y)
    for (int x = 0; x < 512; ++x) mismatches += Rgb(shown, 1024 + x, y) != Rgb(original, x, y + 1);
  EXPECT_EQ(mismatches, 0);
  // The marker's front face, at z = 8.4, starts near column and row 43, so this pixel lies just
  // outside it and still shows the red square.
  EXPECT_EQ(Rgb(shown, 1024 + 40, 40), 0xFF0000u);    // red stays top left
  EXPECT_EQ(Rgb(shown, 1024 + 470, 470), 0xFFFFFFu);  // white bottom right
}

}  // namespace
