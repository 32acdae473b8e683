#include "preview/setup.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/window.h"
#include "geometry/textures.h"
#include "platform/gui/window.h"
#include "platform/system/ahead.h"
#include "platform/system/embedded.h"
#include "preview/loader.h"
#include "preview/overlay.h"
#include "preview/overlay_math.h"
#include "preview/preview_state.h"
#include "preview/renderer.h"

namespace {

const QString kFontFile = QStringLiteral("media/font/qor_CourierPolski1941.ttf");

QString ImageFile(const QString& name) { return QStringLiteral("media/image/") + name; }
QString SoundFile(const QString& name) { return QStringLiteral("media/sound/") + name; }

void MakeCanvasCurrent() {
  if (Controls.MainCanvas) Controls.MainCanvas->MakeCurrent();
}

void Present(bool waitVBlank) {
  if (Controls.MainCanvas) {
    Controls.MainCanvas->Present(waitVBlank);
  } else {
    plat::Flip(waitVBlank);
  }
}

void RedrawCanvas() {
  if (Controls.MainCanvas) Controls.MainCanvas->Redraw();
}

const QString kSplashFile = QStringLiteral("brakmoor.jpg");
const QString kLoaderFile = QStringLiteral("loader.png");
const QString kIconsFile = QStringLiteral("icons.png");
const QString kListIconsFile = QStringLiteral("listicons.png");
// The in-memory pictures of the overlay, in the order they are loaded.
const QString kPixmapFiles[] = {QStringLiteral("camp_map.jpg"), QStringLiteral("camp_side.jpg"),
                                QStringLiteral("target.png"), QStringLiteral("pin_shot.png"),
                                QStringLiteral("nopic.jpg")};

QString BotPictureFile(std::size_t i) { return ImageFile(QString::number(BotCounts[i]) + QStringLiteral(".png")); }

// --- Pictures decoded ahead ------------------------------------------------------------------
// While the window and its graphics are made, two threads decode the embedded pictures in the
// order the set-up loads them. A picture that only becomes a texture is made ready for the
// upload there as well: RGBA, and a single frame scaled up to power-of-two sides, as the
// texture path would make it from the file. The set-up takes each result once, in its own
// order, and uploads it itself.

// What a picture is made into ahead: an in-memory image as loaded; that and an RGBA copy of it
// for its texture; or, when it only becomes a texture, what the texture path makes of it.
enum class Use { Pixmap, PixmapAndUpload, Texture, FramedTexture };

struct Picture {
  ImagePtr image;
  ImagePtr upload;  // the RGBA copy, only for PixmapAndUpload
};

using PicturesAhead = plat::AheadQueue<QString, Picture>;
using DecodedAhead = std::optional<plat::DecodedSound>;
using SoundsAhead = plat::AheadQueue<QString, DecodedAhead>;

struct MediaAhead {
  std::vector<std::unique_ptr<PicturesAhead>> pictures;
  std::unique_ptr<SoundsAhead> sounds;
  // RGBA copies of in-memory images (image, copy), kept until the set-up's first frames are made.
  std::vector<std::pair<ImagePtr, ImagePtr>> uploadCopies;
};

// Left at exit on purpose: a thread may still be decoding when the program ends.
MediaAhead& Ahead() {
  static auto* state = new MediaAhead;
  return *state;
}

struct AheadFile {
  QString name;
  Use use;
  std::optional<QByteArray> bytes;
};

int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

ImagePtr Rgba(const ImagePtr& img) {
  return !img || img->Format() == plat::PF_RGBA8888 ? img : img->Convert(plat::PF_RGBA8888);
}

Picture MakeAhead(const AheadFile& file) {
  ImagePtr img = file.bytes ? plat::LoadImageData(*file.bytes) : nullptr;
  switch (file.use) {
    case Use::Pixmap:
      return {img, nullptr};
    case Use::PixmapAndUpload:
      return {img, img && img->Format() != plat::PF_RGBA8888 ? Rgba(img) : nullptr};
    case Use::FramedTexture:
      return {Rgba(img), nullptr};
    case Use::Texture:
      break;
  }
  img = Rgba(img);
  if (!img) return {};
  const int w = PowerOfTwoAtLeast(img->Width()), h = PowerOfTwoAtLeast(img->Height());
  return {w == img->Width() && h == img->Height() ? img : img->Resize(w, h), nullptr};
}

void StartAhead(const std::vector<std::pair<QString, Use>>& files) {
  // The bytes are looked up here, on the GUI thread; the thread reads only them.
  auto table = std::make_shared<std::vector<AheadFile>>();
  std::vector<QString> names;
  for (const auto& [name, use] : files) {
    table->push_back(AheadFile{name, use, plat::EmbeddedFile(name)});
    names.push_back(name);
  }
  Ahead().pictures.push_back(std::make_unique<PicturesAhead>(std::move(names), [table](const QString& name) -> Picture {
    for (const AheadFile& f : *table)
      if (f.name == name) return MakeAhead(f);
    return {};
  }));
}

// The result made ahead for a file, once; nothing when it was not decoded ahead.
std::optional<Picture> TakeAhead(const QString& name) {
  std::vector<std::unique_ptr<PicturesAhead>>& queues = Ahead().pictures;
  for (auto it = queues.begin(); it != queues.end(); ++it) {
    std::optional<Picture> picture = (*it)->Take(name);
    if (!picture) continue;
    if ((*it)->Drained()) queues.erase(it);
    return picture;
  }
  return std::nullopt;
}

ImagePtr LoadPicture(const QString& name) {
  std::optional<Picture> picture = TakeAhead(name);
  if (!picture) return plat::LoadEmbeddedImage(name);
  if (picture->upload) Ahead().uploadCopies.emplace_back(picture->image, std::move(picture->upload));
  return picture->image;
}

// plat::LoadAnimTexture of an embedded picture, from its result made ahead when there is one.
// That result is already what the texture path makes of a picture it neither gives alpha
// from brightness nor masks.
TexturePtr LoadPictureTexture(const QString& name, int flags, int frameW = 0, int frameH = 0, int count = 1) {
  std::optional<Picture> ready = TakeAhead(name);
  if (!ready || (plat::ApplyTextureFilters(name, flags) & (plat::TX_ALPHA | plat::TX_MASKED)))
    return plat::LoadAnimTexture(name, flags, frameW, frameH, 0, count);
  return plat::LoadTextureTakingImage(std::move(ready->image), name, flags, frameW, frameH, 0, count);
}

// --- Sounds decoded ahead --------------------------------------------------------------------
// A third thread decodes the embedded sounds in the order the set-up loads them; the sounds
// themselves are made on the GUI thread when the set-up loads them.

void StartSoundsAhead(const std::vector<QString>& files) {
  auto table = std::make_shared<std::vector<std::pair<QString, QByteArray>>>();
  std::vector<QString> names;
  // Only embedded files: any other name is loaded as it always is.
  for (const QString& name : files) {
    if (std::optional<QByteArray> bytes = plat::EmbeddedFile(name)) {
      table->emplace_back(name, *bytes);
      names.push_back(name);
    }
  }
  Ahead().sounds = std::make_unique<SoundsAhead>(std::move(names), [table](const QString& name) -> DecodedAhead {
    for (const auto& [n, bytes] : *table)
      if (n == name) return plat::DecodeSoundData(bytes);
    return std::nullopt;
  });
}

SoundPtr LoadSoundFile(const QString& name) {
  std::unique_ptr<SoundsAhead>& queue = Ahead().sounds;
  std::optional<DecodedAhead> decoded = queue ? queue->Take(name) : std::nullopt;
  if (queue && queue->Drained()) queue.reset();
  if (!decoded) return plat::LoadSound(name);
  // A stream that does not decode gives what plat::LoadSound gives it.
  return *decoded ? plat::SoundFromDecoded(**decoded) : nullptr;
}

const QString kStartSoundFile = QStringLiteral("skill_up.ogg");
// The interface sounds, in the order they are loaded.
const QString kInterfaceSoundFiles[] = {QStringLiteral("select.ogg"), QStringLiteral("filter.ogg"),
                                        QStringLiteral("switch_01.ogg"), QStringLiteral("change.ogg"),
                                        QStringLiteral("w_pkup.ogg")};

}  // namespace

TexturePtr TextureFromLoadedPixmap(const ImagePtr& pixmap, int flags) {
  for (const auto& [image, copy] : Ahead().uploadCopies) {
    if (image != pixmap) continue;
    // The texture path converts such an image to RGBA and changes nothing else.
    if (plat::ApplyTextureFilters(QStringLiteral("pixmap"), flags) & (plat::TX_ALPHA | plat::TX_MASKED)) break;
    return TextureFromPixmap(copy, flags);
  }
  return TextureFromPixmap(pixmap, flags);
}

void DecodeMediaAhead() {
  Ahead() = MediaAhead{};
  std::vector<std::pair<QString, Use>> first{{ImageFile(kSplashFile), Use::Texture}};
  for (const QString& name : kPixmapFiles) first.emplace_back(ImageFile(name), Use::Pixmap);
  // The campaign map, side panel and placeholder become textures of their own colours.
  first[1].second = first[2].second = first[5].second = Use::PixmapAndUpload;
  std::vector<std::pair<QString, Use>> second{{ImageFile(kLoaderFile), Use::FramedTexture},
                                              {ImageFile(kListIconsFile), Use::Pixmap}};
  for (std::size_t i = 0; i < BotCounts.size(); ++i) second.emplace_back(BotPictureFile(i), Use::Pixmap);
  second.emplace_back(ImageFile(kIconsFile), Use::Texture);
  StartAhead(first);
  StartAhead(second);

  std::vector<QString> sounds{SoundFile(kStartSoundFile)};
  for (const QString& name : VoiceSoundNames) sounds.push_back(SoundFile(name));
  for (const QString& name : kInterfaceSoundFiles) sounds.push_back(SoundFile(name));
  StartSoundsAhead(sounds);
}

int Setup3D() {
  const int width = Controls.MainCanvas ? Controls.MainCanvas->Width() : 0;
  const int height = Controls.MainCanvas ? Controls.MainCanvas->Height() : 0;
  plat::SetGraphicsSize(width, height);
  plat::ClearTextureFilters();
  plat::SetAntiAlias(0);
  // The renderer reads the capabilities of the current context: make sure it is the canvas's.
  MakeCanvasCurrent();
  plat::InitRenderer();
  PreviewScene.OverlayScaleX = overlay_math::ScaleX(plat::KitWidth());
  PreviewScene.OverlayScaleY = overlay_math::ScaleY(plat::KitHeight());
  MakeCanvasCurrent();

  PreviewScene.OverlayPivot = plat::CreatePivot();
  Scene.WorldPivot = plat::CreatePivot();
  Scene.WorldPivot->SetPosition(0, 0, 0);
  PreviewScene.SceneCamera = plat::CreateCamera();
  PreviewScene.SceneCamera->SetRange(1.0f, 2.0f * float(plat::KitWidth()));
  PreviewScene.SceneLight = plat::CreateLight(1);
  PreviewScene.SceneLight->SetRotation(45, 45, 45);
  plat::SetAmbientLight(80, 96, 128);

  PreviewScene.PreviewTileSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  Scene.LevelshotSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  Scene.CommandmapSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  PreviewScene.CampaignMapSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  PreviewScene.SidePanelSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  PreviewScene.LevelshotPinSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  PreviewScene.CommandmapPinSprite = plat::CreateSprite(PreviewScene.OverlayPivot);
  PreviewScene.TargetSprite = plat::CreateSprite(PreviewScene.OverlayPivot);

  PreviewScene.PreviewTileSprite->SetOrder(-1);
  Scene.LevelshotSprite->SetOrder(-1);
  PreviewScene.LevelshotPinSprite->SetOrder(-1);
  PreviewScene.CommandmapPinSprite->SetOrder(-2);
  Scene.CommandmapSprite->SetOrder(-2);
  PreviewScene.TargetSprite->SetOrder(-10);
  PreviewScene.CampaignMapSprite->SetOrder(1);
  PreviewScene.SidePanelSprite->SetOrder(1);

  if (PreviewScene.PreviewTexture) plat::FreeTexture(PreviewScene.PreviewTexture);
  PreviewScene.PreviewTexture = plat::CreateTexture(512, 512, plat::TX_COLOUR, 1);
  if (PreviewScene.PreviewTexture) PreviewScene.PreviewTexture->SetScale(1.0f, -1.0f);
  // Until the first capture the tile shows the empty texture, not an untextured (white) square.
  PreviewScene.PreviewTileSprite->SetTexture(PreviewScene.PreviewTexture, 0);

  PreviewScene.OverlayPivot->SetParent(PreviewScene.SceneCamera, true);

  PreviewScene.SplashTexture = LoadPictureTexture(ImageFile(kSplashFile), plat::TX_CLAMP_U | plat::TX_CLAMP_V);
  PreviewScene.CampaignMapSprite->SetTexture(PreviewScene.SplashTexture, 0);
  PlaceSprite(PreviewScene.CampaignMapSprite, 0, 0, 1536, 1024, 0, 0, 0, 1.0f);
  MakeCanvasCurrent();
  PreviewScene.CampaignMapSprite->SetFx(plat::FX_FULLBRIGHT);
  PreviewScene.CampaignMapSprite->SetAlpha(0.0f);

  PreviewMedia.StartSound = LoadSoundFile(SoundFile(kStartSoundFile));
  PreviewMedia.StartChannel = plat::CueSound(PreviewMedia.StartSound);
  PreviewMedia.StartChannel->SetVolume(1.0f);
  PreviewMedia.StartChannel->Resume();

  LogLine(QStringLiteral("Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 has been started.\nAtta way, baby!\n"));
  if (Controls.LogArea) Controls.LogArea->Redraw();

  for (int frame = 0; frame < 2; ++frame) {
    PreviewScene.CampaignMapSprite->SetAlpha(1.0f);
    plat::RenderWorld();
    plat::SwitchTo2D();
    plat::SwitchFrom2D();
    Present(true);
    RedrawCanvas();
  }
  InstallLoaderFrame();
  return 0;
}

namespace {

void LoadVoiceSounds() {
  for (std::size_t i = 0; i < VoiceSoundNames.size(); ++i)
    Media.VoiceSounds[i] = LoadSoundFile(SoundFile(VoiceSoundNames[i]));
}

void LoadInterfaceSounds() {
  Media.SelectSound = LoadSoundFile(SoundFile(kInterfaceSoundFiles[0]));
  PreviewMedia.FilterSound = LoadSoundFile(SoundFile(kInterfaceSoundFiles[1]));
  PreviewMedia.SwitchSound = LoadSoundFile(SoundFile(kInterfaceSoundFiles[2]));
  PreviewMedia.ChangeSound = LoadSoundFile(SoundFile(kInterfaceSoundFiles[3]));
  PreviewMedia.PickupSound = LoadSoundFile(SoundFile(kInterfaceSoundFiles[4]));
}

// Each sound waits paused on a channel of its own; the pickup channel keeps the audio layer's
// volume.
void CueChannels() {
  Media.SelectChannel = plat::CueSound(Media.SelectSound);
  PreviewMedia.FilterChannel = plat::CueSound(PreviewMedia.FilterSound);
  PreviewMedia.SwitchChannel = plat::CueSound(PreviewMedia.SwitchSound);
  PreviewMedia.ChangeChannel = plat::CueSound(PreviewMedia.ChangeSound);
  PreviewMedia.PickupChannel = plat::CueSound(PreviewMedia.PickupSound);
  for (const ChannelPtr& channel :
       {Media.SelectChannel, PreviewMedia.FilterChannel, PreviewMedia.SwitchChannel, PreviewMedia.ChangeChannel}) {
    channel->SetVolume(1.0f);
  }
}

void LoadFonts() {
  PreviewMedia.TitleFont =
      plat::LoadImageFont(kFontFile, overlay_math::TitleFontSize(PreviewScene.OverlayScaleX), plat::FONT_SMOOTH);
  PreviewMedia.TextFont =
      plat::LoadImageFont(kFontFile, overlay_math::TextFontSize(PreviewScene.OverlayScaleX), plat::FONT_SMOOTH);
}

void LoadLoaderTexture() {
  PreviewMedia.LoaderTexture = LoadPictureTexture(ImageFile(kLoaderFile), plat::TX_COLOUR, 256, 256, 12);
}

void LoadPixmaps() {
  PreviewMedia.CampaignMapPixmap = LoadPicture(ImageFile(kPixmapFiles[0]));
  PreviewMedia.SidePanelPixmap = LoadPicture(ImageFile(kPixmapFiles[1]));
  PreviewMedia.TargetPixmap = LoadPicture(ImageFile(kPixmapFiles[2]));
  PreviewMedia.PinPixmap = LoadPicture(ImageFile(kPixmapFiles[3]));
  Media.NopicPixmap = LoadPicture(ImageFile(kPixmapFiles[4]));
}

void LoadListIcons() {
  if (const ImagePtr strip = LoadPicture(ImageFile(kListIconsFile))) {
    Media.ListIcons = plat::LoadIconStrip(strip->ToQImage());
  }
}

// The campaign map replaces the splash; each pin sprite gets a texture of its own.
void PutOverlayTextures() {
  const auto textureOn = [](plat::Sprite* sprite, const ImagePtr& pixmap, int flags) {
    if (sprite) sprite->SetTexture(TextureFromLoadedPixmap(pixmap, flags), 0);
  };
  textureOn(PreviewScene.CampaignMapSprite, PreviewMedia.CampaignMapPixmap, plat::TX_COLOUR);
  textureOn(PreviewScene.SidePanelSprite, PreviewMedia.SidePanelPixmap, plat::TX_COLOUR);
  textureOn(PreviewScene.LevelshotPinSprite, PreviewMedia.PinPixmap, plat::TX_ALPHA);
  textureOn(PreviewScene.CommandmapPinSprite, PreviewMedia.PinPixmap, plat::TX_ALPHA);
  textureOn(PreviewScene.TargetSprite, PreviewMedia.TargetPixmap, plat::TX_ALPHA);
}

void LoadBotPictures() {
  for (std::size_t i = 0; i < Media.BotPixmaps.size(); ++i) {
    Media.BotPixmaps[i] = LoadPicture(BotPictureFile(i));
  }
  ShowBotIndex();
}

// Texture coordinates count in pixels of the strip.
void LoadCategoryIconsTexture() {
  PreviewMedia.CategoryIconsTexture = LoadPictureTexture(ImageFile(kIconsFile), plat::TX_COLOUR);
  if (PreviewMedia.CategoryIconsTexture) {
    PreviewMedia.CategoryIconsTexture->SetScale(5120.0f, 256.0f);
    PreviewMedia.CategoryIconsTexture->SetOffset(0.5f, 0.5f);
  }
}

void MakeCategorySprites() {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      const int i = 5 * row + column;
      plat::Sprite* icon = plat::CreateSprite(PreviewScene.OverlayPivot);
      PreviewScene.CategorySprites[i] = icon;
      icon->SetViewMode(plat::SPRITE_FREE);
      icon->SetOrder(-100);
      icon->SetFx(plat::FX_FULLBRIGHT);
      icon->SetColour(64, 64, 64);
      icon->SetTexture(PreviewMedia.CategoryIconsTexture, 0);
      icon->SetBlend(plat::BLEND_ADD);
      PlaceSprite(icon, 1200 + 56 * column, 710 + 54 * row, 40, 40, 0, 0, 0, 1.0f);
      if (plat::Surface* surface = icon->GetSurface(1)) {
        const float u = 256.0f * float(i);
        surface->SetVertexTexCoords(0, u, 256.0f, 0.0f, 0);
        surface->SetVertexTexCoords(1, u, 0.0f, 0.0f, 0);
        surface->SetVertexTexCoords(2, u + 256.0f, 0.0f, 0.0f, 0);
        surface->SetVertexTexCoords(3, u + 256.0f, 256.0f, 0.0f, 0);
      }
    }
  }
}

void RenderFirstFrames() {
  // RenderFrame places the fixed sprites and the placeholders after its overlay pass, so the
  // second frame is the first to show them where they belong.
  for (int frame = 0; frame < 2; ++frame) {
    RenderFrame();
    RedrawCanvas();
  }
}

}  // namespace

int LoadResources() {
  LoadVoiceSounds();
  LoadInterfaceSounds();
  CueChannels();
  LoadFonts();
  LoadLoaderTexture();
  LoadPixmaps();
  LoadListIcons();
  PutOverlayTextures();
  LoadBotPictures();
  LoadCategoryIconsTexture();
  MakeCategorySprites();
  RenderFirstFrames();
  Ahead().uploadCopies.clear();
  return 0;
}
