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

}  // namespace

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

  PreviewScene.SplashTexture =
      plat::LoadTexture(ImageFile(QStringLiteral("brakmoor.jpg")), plat::TX_CLAMP_U | plat::TX_CLAMP_V);
  PreviewScene.CampaignMapSprite->SetTexture(PreviewScene.SplashTexture, 0);
  PlaceSprite(PreviewScene.CampaignMapSprite, 0, 0, 1536, 1024, 0, 0, 0, 1.0f);
  MakeCanvasCurrent();
  PreviewScene.CampaignMapSprite->SetFx(plat::FX_FULLBRIGHT);
  PreviewScene.CampaignMapSprite->SetAlpha(0.0f);

  PreviewMedia.StartSound = plat::LoadSound(SoundFile(QStringLiteral("skill_up.ogg")));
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
    Media.VoiceSounds[i] = plat::LoadSound(SoundFile(VoiceSoundNames[i]));
}

void LoadInterfaceSounds() {
  Media.SelectSound = plat::LoadSound(SoundFile(QStringLiteral("select.ogg")));
  PreviewMedia.FilterSound = plat::LoadSound(SoundFile(QStringLiteral("filter.ogg")));
  PreviewMedia.SwitchSound = plat::LoadSound(SoundFile(QStringLiteral("switch_01.ogg")));
  PreviewMedia.ChangeSound = plat::LoadSound(SoundFile(QStringLiteral("change.ogg")));
  PreviewMedia.PickupSound = plat::LoadSound(SoundFile(QStringLiteral("w_pkup.ogg")));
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
  PreviewMedia.LoaderTexture =
      plat::LoadAnimTexture(ImageFile(QStringLiteral("loader.png")), plat::TX_COLOUR, 256, 256, 0, 12);
}

void LoadPixmaps() {
  PreviewMedia.CampaignMapPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("camp_map.jpg")));
  PreviewMedia.SidePanelPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("camp_side.jpg")));
  PreviewMedia.TargetPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("target.png")));
  PreviewMedia.PinPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("pin_shot.png")));
  Media.NopicPixmap = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("nopic.jpg")));
}

void LoadListIcons() {
  if (const ImagePtr strip = plat::LoadEmbeddedImage(ImageFile(QStringLiteral("listicons.png")))) {
    Media.ListIcons = plat::LoadIconStrip(strip->ToQImage());
  }
}

// The campaign map replaces the splash; each pin sprite gets a texture of its own.
void PutOverlayTextures() {
  const auto textureOn = [](plat::Sprite* sprite, const ImagePtr& pixmap, int flags) {
    if (sprite) sprite->SetTexture(TextureFromPixmap(pixmap, flags), 0);
  };
  textureOn(PreviewScene.CampaignMapSprite, PreviewMedia.CampaignMapPixmap, plat::TX_COLOUR);
  textureOn(PreviewScene.SidePanelSprite, PreviewMedia.SidePanelPixmap, plat::TX_COLOUR);
  textureOn(PreviewScene.LevelshotPinSprite, PreviewMedia.PinPixmap, plat::TX_ALPHA);
  textureOn(PreviewScene.CommandmapPinSprite, PreviewMedia.PinPixmap, plat::TX_ALPHA);
  textureOn(PreviewScene.TargetSprite, PreviewMedia.TargetPixmap, plat::TX_ALPHA);
}

void LoadBotPictures() {
  for (std::size_t i = 0; i < Media.BotPixmaps.size(); ++i) {
    Media.BotPixmaps[i] = plat::LoadEmbeddedImage(ImageFile(QString::number(BotCounts[i]) + QStringLiteral(".png")));
  }
  ShowBotIndex();
}

// Texture coordinates count in pixels of the strip.
void LoadCategoryIconsTexture() {
  PreviewMedia.CategoryIconsTexture = plat::LoadTexture(ImageFile(QStringLiteral("icons.png")), plat::TX_COLOUR);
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
  return 0;
}
