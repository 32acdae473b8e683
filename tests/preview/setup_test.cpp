// The scene set-up and the media loading on a 1199 x 799 canvas.
#include <gtest/gtest.h>

#include "platform/gui/controls.h"
#include "preview/loader.h"
#include "preview/overlay.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

// The canvas is set up once per process and SetUp has rendered a frame since, so these tests see
// the set-up's result as a frame leaves it.
class SetupTest : public PreviewTest {};

TEST_F(SetupTest, KitSizeScalesAndCamera) {
  EXPECT_EQ(plat::KitWidth(), kCanvasWidth);
  EXPECT_EQ(plat::KitHeight(), kCanvasHeight);
  // The overlay is 1536 by 1024 virtual units, so the scales are 1536 / 1199 and 1024 / 799. They
  // differ slightly, which is why each axis has its own.
  EXPECT_FLOAT_EQ(OverlayScaleX, 1.2810676f);
  EXPECT_FLOAT_EQ(OverlayScaleY, 1.2816020f);
  // the overlay state a frame leaves behind
  EXPECT_FLOAT_EQ(SceneCamera->Near(), 1.0f);
  // Twice the canvas width: 2 * 1199.
  EXPECT_FLOAT_EQ(SceneCamera->Far(), 2398.0f);
  EXPECT_FLOAT_EQ(SceneCamera->Zoom(), 1.0f);
  EXPECT_EQ(SceneCamera->Viewport(), (std::array<int, 4>{0, 0, kCanvasWidth, kCanvasHeight}));
  EXPECT_EQ(OverlayPivot->Parent(), SceneCamera);
  const plat::Vec3 light = SceneLight->Rotation();
  EXPECT_FLOAT_EQ(light.x, 45);
  EXPECT_FLOAT_EQ(light.y, 45);
  EXPECT_FLOAT_EQ(light.z, 45);
  EXPECT_TRUE(LoaderFrameHook) << "the loader animation is installed by the set-up";
}

TEST_F(SetupTest, OverlaySpritesAndTextures) {
  struct Row {
    plat::Sprite* sprite;
    int order;
  };
  for (const Row& r :
       {Row{PreviewTileSprite, -1}, Row{LevelshotSprite, -1}, Row{LevelshotPinSprite, -1}, Row{CommandmapPinSprite, -2},
        Row{CommandmapSprite, -2}, Row{TargetSprite, -10}, Row{CampaignMapSprite, 1}, Row{SidePanelSprite, 1}}) {
    ASSERT_TRUE(r.sprite);
    EXPECT_EQ(r.sprite->Order(), r.order);
    EXPECT_EQ(r.sprite->Parent(), OverlayPivot);
  }
  ASSERT_TRUE(PreviewTexture);
  EXPECT_EQ(PreviewTexture->Width(), 512);
  EXPECT_EQ(PreviewTexture->ScaleV(), -1.0f);
  // from the second rendered frame on the campaign map sits in its own box
  const plat::Vec3 p = CampaignMapSprite->Position();
  // The box is 1024 wide and high from the corner, with its centre at 512, 512. On the overlay
  // plane that is x = 512 - 768 and y = 513 - 512; the scale of 512 is half the width.
  EXPECT_FLOAT_EQ(p.x, -256);
  EXPECT_FLOAT_EQ(p.y, 1);
  EXPECT_FLOAT_EQ(p.z, 768);
  EXPECT_FLOAT_EQ(CampaignMapSprite->SpriteScaleX(), 512);
  EXPECT_EQ(CampaignMapSprite->Fx() & plat::FX_FULLBRIGHT, plat::FX_FULLBRIGHT);
  EXPECT_FLOAT_EQ(CampaignMapSprite->Alpha(), 1.0f);
  // the splash was replaced by the campaign map; the pin image went into two textures
  ASSERT_TRUE(CampaignMapSprite->GetTexture());
  EXPECT_NE(CampaignMapSprite->GetTexture(), SplashTexture);
  ASSERT_TRUE(LevelshotPinSprite->GetTexture() && CommandmapPinSprite->GetTexture());
  EXPECT_NE(LevelshotPinSprite->GetTexture(), CommandmapPinSprite->GetTexture());
  EXPECT_TRUE(TargetSprite->GetTexture()->Flags() & plat::TX_ALPHA);
  ASSERT_TRUE(LoaderTexture);
  EXPECT_EQ(LoaderTexture->Frames(), 12);
}

TEST_F(SetupTest, MediaLoaded) {
  ASSERT_TRUE(TitleFont && TextFont);
  EXPECT_EQ(TitleFont->PixelSize(), 20);
  EXPECT_EQ(TextFont->PixelSize(), 16);
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(VoiceSounds[i]) << i;
    ASSERT_TRUE(BotPixmaps[i]) << i;
    EXPECT_EQ(BotPixmaps[i]->Width(), 256);
    EXPECT_EQ(BotPixmaps[i]->Height(), 64);
  }
  // Loading fills slots 0 to 7, and the ninth stays empty.
  EXPECT_FALSE(VoiceSounds[8]);
  for (const SoundPtr& s : {SelectSound, FilterSound, SwitchSound, ChangeSound, PickupSound}) EXPECT_TRUE(s);
  for (const ChannelPtr& c : {SelectChannel, SwitchChannel}) {
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->Volume(), 1.0f);
  }
  ASSERT_TRUE(NopicPixmap);
  EXPECT_EQ(NopicPixmap->Width(), 1024);
  ASSERT_TRUE(ListIcons);
  EXPECT_EQ(ListIcons->Count(), 4);
}

TEST_F(SetupTest, CategoryIconSprites) {
  ASSERT_TRUE(CategoryIconsTexture);
  // Texture coordinates are given in pixels of the icon strip: 5120 is 20 icons of 256 each.
  EXPECT_FLOAT_EQ(CategoryIconsTexture->ScaleU(), 5120);
  EXPECT_FLOAT_EQ(CategoryIconsTexture->ScaleV(), 256);
  EXPECT_FLOAT_EQ(CategoryIconsTexture->OffsetU(), 0.5f);
  struct Row {
    int i;
    float x, y;  // centre of (1200 + 56 col, 710 + 54 row, 40, 40) on the overlay plane
  };
  // Icons run in rows of five, so index 6 is column 1, row 1. Its box starts at 1256, 764 and its
  // centre is 1276, 784, giving x = 1276 - 768 = 508 and y = 513 - 784 = -271.
  for (const Row& r : {Row{0, 452, -217}, Row{4, 676, -217}, Row{6, 508, -271}, Row{19, 676, -379}}) {
    plat::Sprite* icon = CategorySprites[r.i];
    ASSERT_TRUE(icon) << r.i;
    EXPECT_EQ(icon->Order(), -100);
    EXPECT_EQ(icon->ViewMode(), plat::SPRITE_FREE);
    EXPECT_EQ(icon->Blend(), plat::BLEND_ADD);
    EXPECT_EQ(icon->GetTexture(), CategoryIconsTexture);
    const plat::Vec3 p = icon->Position();
    EXPECT_FLOAT_EQ(p.x, r.x) << r.i;
    EXPECT_FLOAT_EQ(p.y, r.y) << r.i;
    EXPECT_FLOAT_EQ(p.z, 768) << r.i;
    const plat::Surface* s = icon->GetSurface(1);
    ASSERT_TRUE(s);
    // Each icon shows its own 256-wide slice of the shared strip; the last, 19, covers 4864 to
    // 5120 and ends at the strip's edge.
    const float u = 256.0f * r.i;
    EXPECT_FLOAT_EQ(s->VertexU(0), u);
    EXPECT_FLOAT_EQ(s->VertexV(0), 256);
    EXPECT_FLOAT_EQ(s->VertexU(1), u);
    EXPECT_FLOAT_EQ(s->VertexV(1), 0);
    EXPECT_FLOAT_EQ(s->VertexU(2), u + 256);
    EXPECT_FLOAT_EQ(s->VertexV(2), 0);
    EXPECT_FLOAT_EQ(s->VertexU(3), u + 256);
    EXPECT_FLOAT_EQ(s->VertexV(3), 256);
  }
}

TEST_F(SetupTest, PlaceSpriteOnThisCanvas) {
  // 1199 x 799 gives W 1536 and H 1024: the worked boxes land exactly
  plat::Sprite* s = plat::CreateSprite(OverlayPivot);
  PlaceSprite(s, 732, 722, 256, 256, 0, 0, 0, 1.0f);
  // The centre of the box is 860, 850, so x = 860 - 768 = 92 and y = 513 - 850 = -337. The sprite
  // scale is half the box size.
  EXPECT_FLOAT_EQ(s->Position().x, 92);
  EXPECT_FLOAT_EQ(s->Position().y, -337);
  EXPECT_FLOAT_EQ(s->SpriteScaleX(), 128);
  // The last argument shrinks the sprite about its centre: the scale halves from 128 to 64 while
  // the position stays.
  PlaceSprite(s, 732, 722, 256, 256, 0, 0, 0, 0.5f);
  EXPECT_FLOAT_EQ(s->Position().x, 92);
  EXPECT_FLOAT_EQ(s->SpriteScaleY(), 64);
  // The overlay outlives this test, so a sprite left under OverlayPivot would show up in later
  // frames.
  plat::FreeEntity(s);
}
