// The scene set-up and the media loading on a 1199 x 799 canvas.
#include <gtest/gtest.h>

#include "platform/gui/controls.h"
#include "preview/loader.h"
#include "preview/overlay.h"
#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

// Adds nothing to the shared fixture; the subclass only gives these tests a suite name of their
// own.
class SetupTest : public PreviewTest {};

TEST_F(SetupTest, KitSizeScalesAndCamera) {
  EXPECT_EQ(plat::KitWidth(), kCanvasWidth);
  EXPECT_EQ(plat::KitHeight(), kCanvasHeight);
  // Virtual units per canvas pixel, worked out for each axis: 1536 / 1199 = 1.2810676 across and
  // 1024 / 799 = 1.2816020 down. The two differ slightly because the canvas is not exactly 3:2.
  EXPECT_FLOAT_EQ(PreviewScene.OverlayScaleX, 1.2810676f);
  EXPECT_FLOAT_EQ(PreviewScene.OverlayScaleY, 1.2816020f);
  // the overlay state a frame leaves behind
  EXPECT_FLOAT_EQ(PreviewScene.SceneCamera->Near(), 1.0f);
  // Twice the canvas width: 2 * 1199.
  EXPECT_FLOAT_EQ(PreviewScene.SceneCamera->Far(), 2398.0f);
  EXPECT_FLOAT_EQ(PreviewScene.SceneCamera->Zoom(), 1.0f);
  EXPECT_EQ(PreviewScene.SceneCamera->Viewport(), (std::array<int, 4>{0, 0, kCanvasWidth, kCanvasHeight}));
  EXPECT_EQ(PreviewScene.OverlayPivot->Parent(), PreviewScene.SceneCamera);
  const plat::Vec3 light = PreviewScene.SceneLight->Rotation();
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
  // Each row pairs a sprite with its expected draw order. The table is built inside the test, so
  // the sprite pointers are read after the set-up has filled them.
  for (const Row& r : {Row{PreviewScene.PreviewTileSprite, -1}, Row{Scene.LevelshotSprite, -1},
                       Row{PreviewScene.LevelshotPinSprite, -1}, Row{PreviewScene.CommandmapPinSprite, -2},
                       Row{Scene.CommandmapSprite, -2}, Row{PreviewScene.TargetSprite, -10},
                       Row{PreviewScene.CampaignMapSprite, 1}, Row{PreviewScene.SidePanelSprite, 1}}) {
    ASSERT_TRUE(r.sprite);
    EXPECT_EQ(r.sprite->Order(), r.order);
    EXPECT_EQ(r.sprite->Parent(), PreviewScene.OverlayPivot);
  }
  ASSERT_TRUE(PreviewScene.PreviewTexture);
  EXPECT_EQ(PreviewScene.PreviewTexture->Width(), 512);
  // The negative V scale flips the picture vertically when it is drawn, since a capture from the
  // GL back buffer has its bottom row first.
  EXPECT_EQ(PreviewScene.PreviewTexture->ScaleV(), -1.0f);
  // from the second rendered frame on the campaign map sits in its own box
  const plat::Vec3 p = PreviewScene.CampaignMapSprite->Position();
  // The centre of a virtual box (cx, cy) lands at x = cx - 768, y = 513 - cy, so this is a box
  // centred on (512, 512). The sprite scale is half the box's width: 512 for a box 1024 wide.
  EXPECT_FLOAT_EQ(p.x, -256);
  EXPECT_FLOAT_EQ(p.y, 1);
  EXPECT_FLOAT_EQ(p.z, 768);
  EXPECT_FLOAT_EQ(PreviewScene.CampaignMapSprite->SpriteScaleX(), 512);
  // Masked, so that other effect bits may be set without failing the test.
  EXPECT_EQ(PreviewScene.CampaignMapSprite->Fx() & plat::FX_FULLBRIGHT, plat::FX_FULLBRIGHT);
  EXPECT_FLOAT_EQ(PreviewScene.CampaignMapSprite->Alpha(), 1.0f);
  // the splash was replaced by the campaign map; the pin image went into two textures
  ASSERT_TRUE(PreviewScene.CampaignMapSprite->GetTexture());
  EXPECT_NE(PreviewScene.CampaignMapSprite->GetTexture(), PreviewScene.SplashTexture);
  ASSERT_TRUE(PreviewScene.LevelshotPinSprite->GetTexture() && PreviewScene.CommandmapPinSprite->GetTexture());
  EXPECT_NE(PreviewScene.LevelshotPinSprite->GetTexture(), PreviewScene.CommandmapPinSprite->GetTexture());
  EXPECT_TRUE(PreviewScene.TargetSprite->GetTexture()->Flags() & plat::TX_ALPHA);
  ASSERT_TRUE(PreviewMedia.LoaderTexture);
  EXPECT_EQ(PreviewMedia.LoaderTexture->Frames(), 12);
}

TEST_F(SetupTest, MediaLoaded) {
  ASSERT_TRUE(PreviewMedia.TitleFont && PreviewMedia.TextFont);
  EXPECT_EQ(PreviewMedia.TitleFont->PixelSize(), 20);
  EXPECT_EQ(PreviewMedia.TextFont->PixelSize(), 16);
  // ASSERT ends the test at the first missing image, before its size is read through a null
  // pointer.
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(Media.VoiceSounds[i]) << i;
    ASSERT_TRUE(Media.BotPixmaps[i]) << i;
    EXPECT_EQ(Media.BotPixmaps[i]->Width(), 256);
    EXPECT_EQ(Media.BotPixmaps[i]->Height(), 64);
  }
  // The voice array has room beyond the eight loaded sounds, and the ninth slot must stay empty.
  EXPECT_FALSE(Media.VoiceSounds[8]);
  for (const SoundPtr& s : {Media.SelectSound, PreviewMedia.FilterSound, PreviewMedia.SwitchSound,
                            PreviewMedia.ChangeSound, PreviewMedia.PickupSound})
    EXPECT_TRUE(s);
  for (const ChannelPtr& c : {Media.SelectChannel, PreviewMedia.SwitchChannel}) {
    ASSERT_TRUE(c);
    EXPECT_FLOAT_EQ(c->Volume(), 1.0f);
  }
  ASSERT_TRUE(Media.NopicPixmap);
  EXPECT_EQ(Media.NopicPixmap->Width(), 1024);
  ASSERT_TRUE(Media.ListIcons);
  EXPECT_EQ(Media.ListIcons->Count(), 4);
}

TEST_F(SetupTest, CategoryIconSprites) {
  ASSERT_TRUE(PreviewMedia.CategoryIconsTexture);
  // The scales let the vertices count in texels: the strip is 20 icons of 256 across, 5120 in all,
  // and 256 high.
  EXPECT_FLOAT_EQ(PreviewMedia.CategoryIconsTexture->ScaleU(), 5120);
  EXPECT_FLOAT_EQ(PreviewMedia.CategoryIconsTexture->ScaleV(), 256);
  EXPECT_FLOAT_EQ(PreviewMedia.CategoryIconsTexture->OffsetU(), 0.5f);
  struct Row {
    int i;
    float x, y;  // centre of (1200 + 56 col, 710 + 54 row, 40, 40) on the overlay plane
  };
  // Five icons to a row. Icon 6 is column 1, row 1: its box starts at (1256, 764) and its centre
  // is (1276, 784), which gives x = 1276 - 768 = 508 and y = 513 - 784 = -271.
  for (const Row& r : {Row{0, 452, -217}, Row{4, 676, -217}, Row{6, 508, -271}, Row{19, 676, -379}}) {
    plat::Sprite* icon = PreviewScene.CategorySprites[r.i];
    ASSERT_TRUE(icon) << r.i;
    EXPECT_EQ(icon->Order(), -100);
    EXPECT_EQ(icon->ViewMode(), plat::SPRITE_FREE);
    EXPECT_EQ(icon->Blend(), plat::BLEND_ADD);
    EXPECT_EQ(icon->GetTexture(), PreviewMedia.CategoryIconsTexture);
    const plat::Vec3 p = icon->Position();
    EXPECT_FLOAT_EQ(p.x, r.x) << r.i;
    EXPECT_FLOAT_EQ(p.y, r.y) << r.i;
    EXPECT_FLOAT_EQ(p.z, 768) << r.i;
    const plat::Surface* s = icon->GetSurface(1);
    ASSERT_TRUE(s);
    // Left edge of the icon's cell in the strip; icon 6 spans 1536 to 1792. The four vertices go
    // round the cell, 0 and 1 on the left edge, 2 and 3 on the right.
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
  plat::Sprite* s = plat::CreateSprite(PreviewScene.OverlayPivot);
  // The box's centre is (732 + 128, 722 + 128) = (860, 850), so x = 860 - 768 = 92 and y = 513 -
  // 850 = -337; the scale is half of 256.
  PlaceSprite(s, 732, 722, 256, 256, 0, 0, 0, 1.0f);
  EXPECT_FLOAT_EQ(s->Position().x, 92);
  EXPECT_FLOAT_EQ(s->Position().y, -337);
  EXPECT_FLOAT_EQ(s->SpriteScaleX(), 128);
  // The last argument shrinks the sprite about its centre: the position stays the same while the
  // scale halves from 128 to 64.
  PlaceSprite(s, 732, 722, 256, 256, 0, 0, 0, 0.5f);
  EXPECT_FLOAT_EQ(s->Position().x, 92);
  EXPECT_FLOAT_EQ(s->SpriteScaleY(), 64);
  // The overlay pivot is shared by all tests in the process, so a sprite left under it would still
  // be there in later frames.
  plat::FreeEntity(s);
}
