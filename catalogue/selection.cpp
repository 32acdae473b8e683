#include "catalogue/selection.h"

#include "base/log.h"
#include "base/state.h"
#include "catalogue/bot_count.h"
#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "geometry/bsp.h"
#include "geometry/textures.h"
#include "platform/archive/zip_reader.h"
#include "platform/audio/audio.h"
#include "platform/image/image.h"
#include "platform/scene/scene.h"
#include "platform/system/files.h"

int FirstSelection = 1;

namespace {

// The picture of one entry pair of the open archive: the .tga when the image layer reads
// it, else the .jpg only when there is no .tga, else the .tga as 8-bit grey; the
// placeholder with its warning when none of them gives a picture. A copy goes to the cache.
// cacheFile is empty when the map's name cannot name a file inside the cache folder.
ImagePtr FindPicture(const QString& entryBase, const QString& warning, const QString& cacheFile) {
  ImagePtr picture;
  const QString tga = entryBase + QStringLiteral(".tga");
  const QString jpg = entryBase + QStringLiteral(".jpg");
  const bool hasTga = ArchiveReader && ArchiveReader->HasEntryNoCase(tga);
  if (hasTga) {
    if (const auto bytes = ArchiveReader->Extract(tga)) picture = plat::LoadImageData(*bytes);
  } else if (ArchiveReader && ArchiveReader->HasEntryNoCase(jpg)) {
    if (const auto bytes = ArchiveReader->Extract(jpg)) picture = plat::LoadImageData(*bytes);
  }
  if (!picture && hasTga) {
    if (const auto bytes = ArchiveReader->Extract(tga)) {
      const auto stream = plat::MemoryStream(*bytes);
      picture = LoadTGA8(*stream);
    }
  }
  if (!picture) {
    LogLine(warning);
    picture = NopicPixmap;
  }
  if (picture && !cacheFile.isEmpty()) picture->SavePNG(cacheFile, 0);
  return picture;
}

bool IsAncestor(const plat::Entity* ancestor, const plat::Entity* e) {
  for (const plat::Entity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

// Frees the previous preview. Each entity is freed once: one that lies below another of
// them goes with that one.
void ReleasePreview() {
  plat::Entity* const all[] = {PreviewSolid, PreviewColoured, PreviewMarkers, WorldPivot};
  std::vector<plat::Entity*> roots;
  for (plat::Entity* e : all) {
    if (!e) continue;
    bool below = false;
    for (plat::Entity* other : all)
      if (other && other != e && IsAncestor(other, e)) below = true;
    bool seen = false;
    for (plat::Entity* r : roots) seen = seen || r == e;
    if (!below && !seen) roots.push_back(e);
  }
  for (plat::Entity* r : roots) plat::FreeEntity(r);
  PreviewSolid = nullptr;
  PreviewColoured = nullptr;
  PreviewMarkers = nullptr;
  WorldPivot = nullptr;
  CurrentBSP.reset();
}

void ShowOnSprite(ImagePtr& picture, TexturePtr& texture, plat::Sprite* sprite) {
  if (!picture) return;
  picture = ForceOpaque(picture);
  if (texture) plat::FreeTexture(texture);
  texture = picture ? TextureFromPixmap(picture, 51) : nullptr;
  if (sprite && texture) sprite->SetTexture(texture, 0);
}

void Select(const std::shared_ptr<TMaps>& record) {
  TMaps& r = *record;
  CurrentMap = record;
  LoadMapFilter(r.pk3name);

  // Separators in a name from the file system would lead the cache path out of temp/
  // (both count as separators here): such a map keeps its pictures in memory only.
  const bool cacheable = !r.pk3name.contains(QLatin1Char('/')) && !r.pk3name.contains(QLatin1Char('\\'));
  const QString cacheShot = cacheable ? QStringLiteral("temp/") + r.pk3name + QStringLiteral(".png") : QString();
  const QString cacheMap = cacheable ? QStringLiteral("temp/") + r.pk3name + QStringLiteral("_cc.png") : QString();
  if (CacheMode == 0 && cacheable) {
    if (ImagePtr cached = plat::LoadImage(cacheShot)) r.image = cached;
    if (ImagePtr cached = plat::LoadImage(cacheMap)) r.commandmap = cached;
  }

  // A failed open is not checked: every lookup below then finds nothing.
  if (ArchiveReader) ArchiveReader->Open(r.mappath + QLatin1Char('/') + r.fileName);
  const QString shots = QStringLiteral("levelshots/") + r.pk3name;
  if (!r.image) r.image = FindPicture(shots, QStringLiteral("Warning! No Levelshot found: ") + r.pk3name, cacheShot);
  if (!r.commandmap)
    r.commandmap = FindPicture(shots + QStringLiteral("_cc"),
                               QStringLiteral("Warning! No Commandmap found: ") + r.pk3name, cacheMap);

  // On the first selection the scene set-up's world node is replaced, not freed.
  if (CurrentBSP) ReleasePreview();
  CurrentBSP = std::make_shared<TBSP>();
  WorldPivot = plat::CreatePivot();
  CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
  CurrentBSP->LoadBSP(r.pk3name);
  if (ArchiveReader) ArchiveReader->Close();

  SelectedMap.title = r.title;
  SelectedMap.archiveFolder = QString(r.mappath).replace(QLatin1Char('/'), QLatin1Char('\\'));
  SelectedMap.archiveFile = r.pk3name.toLower() + QStringLiteral(".pk3");
  SelectedMap.mapfile = r.pk3name.toLower();
  SelectedMap.briefing = r.briefing;
  SelectedMap.timelimitText = (r.timelimit < 10 ? QStringLiteral("0") : QString()) + QString::number(r.timelimit);
  SelectedMap.x = r.x;
  SelectedMap.y = r.y;
  SelectedMap.isStandard = r.org != 0 ? 1 : 0;
  if (r.categories) SelectedMap.categories = r.categories;
  SelectedMap.id = r.id;
  SelectedMap.image = r.image;
  SelectedMap.commandmap = r.commandmap;

  if (r.bots == 0) r.bots = 32;
  SelectBotCount(r.bots);

  ShowOnSprite(r.image, LevelshotTexture, LevelshotSprite);
  ShowOnSprite(r.commandmap, CommandmapTexture, CommandmapSprite);
}

}  // namespace

int SelectMap(int index) {
  if (FirstSelection == 1) {
    FirstSelection = 0;
  } else {
    if (SelectChannel) SelectChannel->Resume();
    if (SelectSound) SelectChannel = plat::PlaySound(SelectSound);
  }
  MapList.ForEach([index](const std::shared_ptr<TMaps>& record) {
    CurrentMap = record;
    if (record->id == index) Select(record);
  });
  return 0;
}
