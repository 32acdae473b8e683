#include "preview/setup.h"

#include "base/log.h"
#include "base/window.h"
#include "geometry/textures.h"
#include "platform/gui/window.h"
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
  if (MainCanvas) MainCanvas->MakeCurrent();
}

void Present(bool waitVBlank) {
  if (MainCanvas) {
    MainCanvas->Present(waitVBlank);
  } else {
    plat::Flip(waitVBlank);
  }
}

void RedrawCanvas() {
  if (MainCanvas) MainCanvas->Redraw();
}

}  // namespace

int Setup3D() {
  const int width = MainCanvas ? MainCanvas->Width() : 0;
  const int height = MainCanvas ? MainCanvas->Height() : 0;
  plat::SetGraphicsSize(width, height);
  plat::ClearTextureFilters();
  plat::SetAntiAlias(0);
  // The renderer reads the capabilities of the current context: make sure it is the canvas's.
  MakeCanvasCurrent();
  plat::InitRenderer();
  OverlayScaleX = overlay_math::ScaleX(plat::KitWidth());
  OverlayScaleY = overlay_math::ScaleY(plat::KitHeight());
  MakeCanvasCurrent();

  OverlayPivot = plat::CreatePivot();
  WorldPivot = plat::CreatePivot();
  WorldPivot->SetPosition(0, 0, 0);
  SceneCamera = plat::CreateCamera();
  SceneCamera->SetRange(1.0f, 2.0f * float(plat::KitWidth()));
  SceneLight = plat::CreateLight(1);
  SceneLight->SetRotation(45, 45, 45);
  plat::SetAmbientLight(80, 96, 128);

  PreviewTileSprite = plat::CreateSprite(OverlayPivot);
  LevelshotSprite = plat::CreateSprite(OverlayPivot);
  CommandmapSprite = plat::CreateSprite(OverlayPivot);
  CampaignMapSprite = plat::CreateSprite(OverlayPivot);
  SidePanelSprite = plat::CreateSprite(OverlayPivot);
  LevelshotPinSprite = plat::CreateSprite(OverlayPivot);
  CommandmapPinSprite = plat::CreateSprite(OverlayPivot);
  TargetSprite = plat::CreateSprite(OverlayPivot);

  PreviewTileSprite->SetOrder(-1);
  LevelshotSprite->SetOrder(-1);
  LevelshotPinSprite->SetOrder(-1);
  CommandmapPinSprite->SetOrder(-2);
  CommandmapSprite->SetOrder(-2);
  TargetSprite->SetOrder(-10);
  CampaignMapSprite->SetOrder(1);
  SidePanelSprite->SetOrder(1);

  if (PreviewTexture) plat::FreeTexture(PreviewTexture);
  PreviewTexture = plat::CreateTexture(512, 512, plat::TX_COLOUR, 1);
  if (PreviewTexture) PreviewTexture->SetScale(1.0f, -1.0f);
  // Until the first capture the tile shows the empty texture, not an untextured (white) square.
  PreviewTileSprite->SetTexture(PreviewTexture, 0);

  OverlayPivot->SetParent(SceneCamera, true);

  SplashTexture = plat::LoadTexture(ImageFile(QStringLiteral("brakmoor.jpg")), plat::TX_CLAMP_U | plat::TX_CLAMP_V);
  CampaignMapSprite->SetTexture(SplashTexture, 0);
  PlaceSprite(CampaignMapSprite, 0, 0, 1536, 1024, 0, 0, 0, 1.0f);
  MakeCanvasCurrent();
  CampaignMapSprite->SetFx(plat::FX_FULLBRIGHT);
  CampaignMapSprite->SetAlpha(0.0f);

  StartSound = plat::LoadSound(SoundFile(QStringLiteral("skill_up.ogg")));
  StartChannel = plat::CueSound(StartSound);
  StartChannel->SetVolume(1.0f);
  StartChannel->Resume();

  LogLine(QStringLiteral("Wolfenstein:Enemy Territory Tallowmere Launcher 1.0 has been started.\nAtta way, baby!\n"));
  if (LogArea) LogArea->Redraw();

  for (int frame = 0; frame < 2; ++frame) {
    CampaignMapSprite->SetAlpha(1.0f);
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
    VoiceSounds[i] = plat::LoadSound(SoundFile(VoiceSoundNames[i]));
}

void LoadInterfaceSounds() {
  SelectSound = plat::LoadSound(SoundFile(QStringLiteral("select.ogg")));
  FilterSound = plat::LoadSound(SoundFile(QStringLiteral("filter.ogg")));
  SwitchSound = plat::LoadSound(SoundFile(QStringLiteral("switch_01.ogg")));
  ChangeSound = plat::LoadSound(SoundFile(QStringLiteral("change.ogg")));
  PickupSound = plat::LoadSound(SoundFile(QStringLiteral("w_pkup.ogg")));
}

// Each sound waits paused on a channel of its own; the pickup channel keeps the audio layer's
// volume.
void CueChannels() {
  SelectChannel = plat::CueSound(SelectSound);
  FilterChannel = plat::CueSound(FilterSound);
  SwitchChannel = plat::CueSound(SwitchSound);
  ChangeChannel = plat::CueSound(ChangeSound);
  PickupChannel = plat::CueSound(PickupSound);
  for (const ChannelPtr& channel : {SelectChannel, FilterChannel, SwitchChannel, ChangeChannel}) {
    channel->SetVolume(1.0f);
  }
}

void LoadFonts() {
  TitleFont = plat::LoadImageFont(kFontFile, overlay_math::TitleFontSize(OverlayScaleX), plat::FONT_SMOOTH);
  TextFont = plat::LoadImageFont(kFontFile, overlay_math::TextFontSize(OverlayScaleX), plat::FONT_SMOOTH);
}

void LoadLoaderTexture() {
  LoaderTexture = plat::LoadAnimTexture(ImageFile(QStringLiteral("loader.png")), plat::TX_COLOUR, 256, 256, 0, 12);
}

void LoadPixmaps() {
  CampaignMapPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("camp_map.jpg")));
  SidePanelPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("camp_side.jpg")));
  TargetPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("target.png")));
  PinPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("pin_shot.png")));
  NopicPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("nopic.jpg")));
}

void LoadListIcons() {
  if (const ImagePtr strip = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("listicons.png")))) {
    ListIcons = plat::LoadIconStrip(strip->ToQImage());
  }
}

// The campaign map replaces the splash; each pin sprite gets a texture of its own.
void PutOverlayTextures() {
  const auto textureOn = [](plat::Sprite* sprite, const ImagePtr& pixmap, int flags) {
    if (sprite) sprite->SetTexture(TextureFromPixmap(pixmap, flags), 0);
  };
  textureOn(CampaignMapSprite, CampaignMapPixmap, plat::TX_COLOUR);
  textureOn(SidePanelSprite, SidePanelPixmap, plat::TX_COLOUR);
  textureOn(LevelshotPinSprite, PinPixmap, plat::TX_ALPHA);
  textureOn(CommandmapPinSprite, PinPixmap, plat::TX_ALPHA);
  textureOn(TargetSprite, TargetPixmap, plat::TX_ALPHA);
}

void LoadBotPictures() {
  for (std::size_t i = 0; i < BotPixmaps.size(); ++i) {
    BotPixmaps[i] = plat::LoadEmbeddedImage(ImageFile(QString::number(BotCounts[i]) + QStringLiteral(".png")));
  }
  ShowBotIndex();
}

// Texture coordinates count in pixels of the strip.
void LoadCategoryIconsTexture() {
  CategoryIconsTexture = plat::LoadTexture(ImageFile(QStringLiteral("icons.png")), plat::TX_COLOUR);
  if (CategoryIconsTexture) {
    CategoryIconsTexture->SetScale(5120.0f, 256.0f);
    CategoryIconsTexture->SetOffset(0.5f, 0.5f);
  }
}

void MakeCategorySprites() {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 5; ++column) {
      const int i = 5 * row + column;
      plat::Sprite* icon = plat::CreateSprite(OverlayPivot);
      CategorySprites[i] = icon;
      icon->SetViewMode(plat::SPRITE_FREE);
      icon->SetOrder(-100);
      icon->SetFx(plat::FX_FULLBRIGHT);
      icon->SetColour(64, 64, 64);
      icon->SetTexture(CategoryIconsTexture, 0);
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
  // Nothing shows the splash again once the campaign map has replaced it: GL lets its pixels
  // go, the reference stays.
  if (SplashTexture) plat::FreeTexture(SplashTexture);
  LoadBotPictures();
  LoadCategoryIconsTexture();
  MakeCategorySprites();
  RenderFirstFrames();
  return 0;
}
