// The set-up with its media decoded ahead, as the program starts it: every picture, texture
// and sound is what loading each file at its turn gives, to the pixel and the sample, and a
// file that does not decode gives what it gives then.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/textures.h"
#include "media/embedded_media.h"
#include "platform/audio/audio.h"
#include "platform/gui/controls.h"
#include "platform/gui/test_canvas.h"
#include "platform/system/embedded.h"
#include "preview/setup.h"
#include "tests/platform/scene/gl_canvas.h"
#include "tests/preview/preview_scene.h"
#include "tests/support/session_bus.h"

using namespace preview_testing;

namespace {

// Has to run before StartAsTheProgramDoes, which begins decoding by these names at once.
// Registering a name again replaces its bytes, which the damaged-file test relies on.
void RegisterMedia() {
  for (const EmbeddedMediaFile& f : EmbeddedMedia)
    plat::RegisterEmbeddedFile(QString::fromLatin1(f.name), f.data, f.size);
}

// Owns the window and the two controls placed in it, while Controls holds plain pointers to them.
// Returning the struct by value moves the owners only, so those pointers stay valid until Finish.
struct Started {
  std::unique_ptr<plat::Window> window;
  std::unique_ptr<plat::TextArea> log;
  std::unique_ptr<plat::Panel> botPicture;
};

// The program's order: the media start decoding, then the window and canvas are made, then
// the set-up and the media loading run.
Started StartAsTheProgramDoes() {
  testing_support::AvoidSessionBusFork();
  DecodeMediaAhead();
  plat::StartGui();
  Started s;
  // Only borrowed: MakeTestWindowWithCanvas fills it in, and nothing here releases it separately
  // from the window.
  plat::Canvas* canvas = nullptr;
  s.window = plat::MakeTestWindowWithCanvas(kCanvasWidth, kCanvasHeight, &canvas);
  s.log = plat::CreateTextArea(*s.window, {0, kCanvasHeight, 400, 60}, plat::Layout::Default);
  s.botPicture = plat::CreatePanel(*s.window, {400, kCanvasHeight, 256, 64}, plat::Layout::Default);
  // Setup3D and LoadResources take no arguments, so the controls have to be in Controls before
  // either runs.
  Controls.MainWindow = s.window.get();
  Controls.MainCanvas = canvas;
  Controls.LogArea = s.log.get();
  Controls.BotPicture = s.botPicture.get();
  Setup3D();
  LoadResources();
  return s;
}

// Fonts and textures go while Qt still runs (as the other preview tests let theirs go).
void Finish(Started* s) {
  // The order is the point: media first, while the window and its GL context still exist, then the
  // plain pointers in Controls, so that none is left dangling, then the two controls, and last the
  // window that contains them.
  ReleaseLoadedMedia();
  Controls.LogArea = nullptr;
  Controls.BotPicture = nullptr;
  Controls.MainCanvas = nullptr;
  Controls.MainWindow = nullptr;
  s->botPicture.reset();
  s->log.reset();
  s->window.reset();
}

void ExpectSameImage(const ImagePtr& seen, const ImagePtr& expected, const QString& what) {
  // A failed ASSERT returns from this helper only, so the test goes on to the next picture.
  ASSERT_TRUE(seen && expected) << what.toStdString();
  ASSERT_EQ(seen->Format(), expected->Format()) << what.toStdString();
  ASSERT_EQ(seen->Width(), expected->Width()) << what.toStdString();
  ASSERT_EQ(seen->Height(), expected->Height()) << what.toStdString();
  // Valid for both images because format and width were found equal above. Rows are fetched one by
  // one, so bytes between the end of one row and the start of the next are never compared.
  const std::size_t rowBytes = std::size_t(seen->Width()) * std::size_t(plat::BytesPerPixel(seen->Format()));
  int differing = 0;
  // Adds 1 for each differing row, whatever memcmp's sign or size, so a wrong picture gives one
  // failure with a count instead of one for each row.
  for (int y = 0; y < seen->Height(); ++y) differing += std::memcmp(seen->Row(y), expected->Row(y), rowBytes) != 0;
  EXPECT_EQ(differing, 0) << what.toStdString() << ": rows that differ";
}

// Every frame and every level, as GL holds them.
void ExpectSameTexture(const TexturePtr& seen, const TexturePtr& expected, const char* what) {
  ASSERT_TRUE(seen && expected) << what;
  EXPECT_EQ(seen->Width(), expected->Width()) << what;
  EXPECT_EQ(seen->Height(), expected->Height()) << what;
  EXPECT_EQ(seen->Flags(), expected->Flags()) << what;
  EXPECT_EQ(seen->mipmapCount, expected->mipmapCount) << what;
  // Fatal, because the loop asks both textures for the same frame numbers.
  ASSERT_EQ(seen->Frames(), expected->Frames()) << what;
  for (int frame = 0; frame < seen->Frames(); ++frame) {
    // Reads the levels back from GL, so the canvas's context has to be current; the test sees to
    // that before its first comparison.
    const auto a = render_testing::TextureAllLevels(seen->GlName(frame));
    const auto b = render_testing::TextureAllLevels(expected->GlName(frame));
    ASSERT_EQ(a.size(), b.size()) << what << " frame " << frame;
    // Without this a pair of textures that both lack mipmaps would pass on the base level alone.
    ASSERT_GT(a.size(), 1u) << what << ": a mipmapped texture";
    for (std::size_t level = 0; level < a.size(); ++level)
      EXPECT_TRUE(a[level] == b[level]) << what << " frame " << frame << " level " << level;
  }
}

// Decodes the file at the moment of the call, which is the yardstick for everything that was
// decoded ahead.
ImagePtr File(const char* name) { return plat::LoadEmbeddedImage(QString::fromLatin1(name)); }

}  // namespace

TEST(MediaAhead, GivesThePicturesTexturesAndSoundsOfLoadingEachFileAtItsTurn) {
  RegisterMedia();
  Started started = StartAsTheProgramDoes();
  ASSERT_TRUE(plat::RendererReady());
  // The expected textures are created and read back in the test itself, and both need the current
  // context.
  Controls.MainCanvas->MakeCurrent();

  ExpectSameImage(PreviewMedia.CampaignMapPixmap, File("media/image/camp_map.jpg"), "campaign map");
  ExpectSameImage(PreviewMedia.SidePanelPixmap, File("media/image/camp_side.jpg"), "side panel");
  ExpectSameImage(PreviewMedia.TargetPixmap, File("media/image/target.png"), "target");
  ExpectSameImage(PreviewMedia.PinPixmap, File("media/image/pin_shot.png"), "pin");
  ExpectSameImage(Media.NopicPixmap, File("media/image/nopic.jpg"), "placeholder");
  // Slot i holds the picture named after BotCounts[i]; slot 1, for example, is 16.png, the one
  // damaged in the next test.
  for (int i = 0; i < 8; ++i)
    ExpectSameImage(Media.BotPixmaps[std::size_t(i)],
                    plat::LoadEmbeddedImage(QStringLiteral("media/image/%1.png").arg(BotCounts[std::size_t(i)])),
                    QStringLiteral("bot picture %1").arg(i));
  EXPECT_TRUE(Media.ListIcons);

  // The textures the set-up made from its pictures made ahead, against textures of the files
  // made here (under other names, so that none is handed back as already loaded).
  const int clamp = plat::TX_CLAMP_U | plat::TX_CLAMP_V;
  ExpectSameTexture(PreviewScene.SplashTexture,
                    plat::LoadTextureFromImage(*File("media/image/brakmoor.jpg"), "splash here", clamp), "splash");
  // The picture is cut into 12 frames of 256 x 256, and ExpectSameTexture compares each of them
  // with all its levels.
  ExpectSameTexture(
      PreviewMedia.LoaderTexture,
      plat::LoadTextureFromImage(*File("media/image/loader.png"), "loader here", plat::TX_COLOUR, 256, 256, 0, 12),
      "loader");
  ExpectSameTexture(PreviewMedia.CategoryIconsTexture,
                    plat::LoadTextureFromImage(*File("media/image/icons.png"), "icons here", plat::TX_COLOUR),
                    "category icons");
  // The check has two links: the pixmap was compared with its file above, and here the sprite's
  // texture is compared with one made from that pixmap.
  ExpectSameTexture(PreviewScene.CampaignMapSprite->GetTexture(),
                    TextureFromPixmap(PreviewMedia.CampaignMapPixmap, plat::TX_COLOUR), "campaign map texture");
  ExpectSameTexture(PreviewScene.SidePanelSprite->GetTexture(),
                    TextureFromPixmap(PreviewMedia.SidePanelPixmap, plat::TX_COLOUR), "side panel texture");
  ExpectSameTexture(PreviewScene.TargetSprite->GetTexture(),
                    TextureFromPixmap(PreviewMedia.TargetPixmap, plat::TX_ALPHA), "target texture");
  ExpectSameTexture(PreviewScene.LevelshotPinSprite->GetTexture(),
                    TextureFromPixmap(PreviewMedia.PinPixmap, plat::TX_ALPHA), "pin texture");
  ExpectSameTexture(Selection.LevelshotTexture, TextureFromPixmap(Media.NopicPixmap, plat::TX_COLOUR),
                    "levelshot placeholder");
  ExpectSameTexture(Selection.CommandmapTexture, TextureFromPixmap(Media.NopicPixmap, plat::TX_COLOUR),
                    "command map placeholder");
  // Two textures of their own, from one placeholder picture.
  EXPECT_NE(Selection.LevelshotTexture, Selection.CommandmapTexture);

  // A null file marks a voice, whose name comes from VoiceSoundNames instead.
  struct SoundCase {
    SoundPtr sound;
    const char* file;
  };
  std::vector<SoundCase> sounds{{PreviewMedia.StartSound, "skill_up.ogg"}, {Media.SelectSound, "select.ogg"},
                                {PreviewMedia.FilterSound, "filter.ogg"},  {PreviewMedia.SwitchSound, "switch_01.ogg"},
                                {PreviewMedia.ChangeSound, "change.ogg"},  {PreviewMedia.PickupSound, "w_pkup.ogg"}};
  // The voices follow the six named sounds, so entry 6 is voice 0 and entry 13 is voice 7. The i -
  // 6 below depends on that count and has to change with the list above.
  for (std::size_t i = 0; i < 8; ++i) sounds.push_back({Media.VoiceSounds[i], nullptr});
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const QString name = QStringLiteral("media/sound/") +
                         (sounds[i].file ? QString::fromLatin1(sounds[i].file) : VoiceSoundNames[i - 6]);
    const plat::SoundRef expected = plat::LoadSound(name);
    ASSERT_TRUE(sounds[i].sound && expected) << name.toStdString();
    EXPECT_EQ(sounds[i].sound->FrameCount(), expected->FrameCount()) << name.toStdString();
    EXPECT_EQ(sounds[i].sound->SampleRate(), expected->SampleRate()) << name.toStdString();
    EXPECT_EQ(sounds[i].sound->ChannelCount(), expected->ChannelCount()) << name.toStdString();
  }
  ASSERT_TRUE(PreviewMedia.StartChannel);
  EXPECT_FLOAT_EQ(PreviewMedia.StartChannel->Volume(), 1.0f);

  // Loading again decodes again: nothing made ahead is handed out twice.
  const ImagePtr again = File("media/image/camp_map.jpg");
  ASSERT_TRUE(again);
  // Compares the pointers: a second load must give an image object of its own, not the one the
  // set-up already holds.
  EXPECT_NE(again, PreviewMedia.CampaignMapPixmap);
  Finish(&started);
}

TEST(MediaAhead, AFileThatDoesNotDecodeGivesWhatItGivesWithout) {
  // The good files go in first and the damaged bytes then replace some of them. Both must happen
  // before the start, since decoding begins there.
  RegisterMedia();
  // Damaged files under the names of some of the media: each gives no picture, texture or
  // sound, as loading it at its turn would; the others load as always.
  static const unsigned char damaged[] = "\xFF\xD8\xFF not a picture, not a sound";
  // The size leaves out the terminating zero of the string literal.
  for (const char* name :
       {"media/image/brakmoor.jpg", "media/image/camp_map.jpg", "media/image/nopic.jpg", "media/image/icons.png",
        "media/image/16.png", "media/sound/skill_up.ogg", "media/sound/select.ogg", "media/sound/57e.ogg"})
    plat::RegisterEmbeddedFile(QString::fromLatin1(name), damaged, sizeof damaged - 1);
  Started started = StartAsTheProgramDoes();
  ASSERT_TRUE(plat::RendererReady());

  EXPECT_FALSE(PreviewScene.SplashTexture);
  EXPECT_FALSE(PreviewMedia.CampaignMapPixmap);
  EXPECT_FALSE(PreviewScene.CampaignMapSprite->GetTexture()) << "no campaign map replaces the splash";
  EXPECT_FALSE(Media.NopicPixmap);
  EXPECT_FALSE(Selection.LevelshotTexture) << "no placeholder without its picture";
  EXPECT_FALSE(PreviewMedia.CategoryIconsTexture);
  // Slot 1 is 16.png, and VoiceSounds[6] below is 57e.ogg: a damaged file empties exactly its own
  // slot.
  EXPECT_FALSE(Media.BotPixmaps[1]);
  EXPECT_FALSE(PreviewMedia.StartSound);
  EXPECT_TRUE(PreviewMedia.StartChannel) << "a channel even for no sound";
  EXPECT_FALSE(Media.SelectSound);
  EXPECT_FALSE(Media.VoiceSounds[6]);

  EXPECT_TRUE(PreviewMedia.SidePanelPixmap && PreviewScene.SidePanelSprite->GetTexture());
  EXPECT_TRUE(PreviewMedia.LoaderTexture);
  // The neighbours on both sides of the empty slot are checked, as are voices 5 and 7 around voice
  // 6, to show that a failure neither stops the loading nor shifts later entries.
  EXPECT_TRUE(Media.BotPixmaps[0] && Media.BotPixmaps[2]);
  EXPECT_TRUE(PreviewMedia.FilterSound && Media.VoiceSounds[5] && Media.VoiceSounds[7]);
  Finish(&started);
}
