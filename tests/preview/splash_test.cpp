// The scene set-up alone: the splash over the whole canvas, the start sound and the log line.
#include <gtest/gtest.h>

#include <QImage>

#include "media/embedded_media.h"
#include "platform/gui/controls.h"
#include "platform/gui/test_canvas.h"
#include "platform/system/embedded.h"
#include "preview/setup.h"
#include "tests/preview/preview_scene.h"

using namespace preview_testing;

TEST(Splash, CoversTheCanvasAfterTheSetUp) {
  for (const EmbeddedMediaFile& f : EmbeddedMedia)
    plat::RegisterEmbeddedFile(QString::fromLatin1(f.name), f.data, f.size);
  plat::Canvas* canvas = nullptr;
  auto window = plat::MakeTestWindowWithCanvas(kCanvasWidth, kCanvasHeight, &canvas);
  ASSERT_TRUE(canvas);
  auto log = plat::CreateTextArea(*window, {0, kCanvasHeight, 400, 60}, plat::Layout::Default);
  Controls.MainWindow = window.get();
  Controls.MainCanvas = canvas;
  Controls.LogArea = log.get();

  Setup3D();
  ASSERT_TRUE(plat::RendererReady());
  EXPECT_EQ(log->Text(), "Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 has been started.\nAtta way, baby!\n");
  ASSERT_TRUE(PreviewMedia.StartChannel);
  EXPECT_FLOAT_EQ(PreviewMedia.StartChannel->Volume(), 1.0f);
  EXPECT_TRUE(PreviewMedia.StartChannel->Playing()) << "the start sound plays while the splash shows";
  EXPECT_FLOAT_EQ(PreviewScene.CampaignMapSprite->Alpha(), 1.0f);
  // the other sprites have no box yet and sit at the camera, nearer than its range
  EXPECT_FLOAT_EQ(PreviewScene.TargetSprite->Position().z, 0.0f);

  // the splash's box: the whole virtual screen
  const plat::Vec3 p = PreviewScene.CampaignMapSprite->Position();
  EXPECT_FLOAT_EQ(p.x, 0);
  EXPECT_FLOAT_EQ(p.y, 1);
  EXPECT_FLOAT_EQ(PreviewScene.CampaignMapSprite->SpriteScaleX(), 768);
  EXPECT_FLOAT_EQ(PreviewScene.CampaignMapSprite->SpriteScaleY(), 512);

  plat::RenderWorld();  // the same scene again, to read it before it is presented
  const QImage shot = ReadBackBuffer();
  SaveShot(shot, "splash");
  const ImagePtr splash = plat::LoadEmbeddedImage(QStringLiteral("media/image/brakmoor.jpg"));
  ASSERT_TRUE(splash);
  struct Region {
    int vx, vy, vw, vh;
  };
  // the title letters, the red rules, a dark corner and the stamp
  for (const Region& r : {Region{150, 380, 1240, 120}, Region{280, 345, 980, 8}, Region{10, 900, 200, 100},
                          Region{1000, 780, 400, 120}, Region{500, 660, 500, 40}}) {
    const CanvasBox c = Box(r.vx, r.vy, r.vw, r.vh);
    const unsigned seen = MeanColour(shot, c.x, c.y, c.w, c.h);
    const unsigned expected = ImageMean(splash, r.vx, r.vy, r.vw, r.vh);
    EXPECT_TRUE(Near(seen, expected, 14))
        << r.vx << "," << r.vy << std::hex << " seen " << seen << " expected " << expected;
  }

  // release GL-backed objects while Qt still runs
  PreviewScene.SplashTexture.reset();
  PreviewScene.PreviewTexture.reset();
  for (const plat::TextureRef& t : std::vector<plat::TextureRef>(plat::LoadedTextures())) plat::FreeTexture(t);
  Controls.LogArea = nullptr;
  Controls.MainCanvas = nullptr;
  Controls.MainWindow = nullptr;
  log.reset();
  window.reset();
}
