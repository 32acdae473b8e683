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
#include "platform/system/memory.h"

#if defined(__GLIBC__)
#endif

namespace {

// Levelshots and command maps are shown at 512 x 512 at most: a header that promises more
// than this is refused before anything is decoded.
constexpr int kPictureMaxSide = 4096;

// A picture as the record keeps it, and decoded for the selection that found it.
struct FoundPicture {
  plat::StoredImage stored;
  ImagePtr decoded;
};

FoundPicture FromFile(const std::optional<QByteArray>& bytes) {
  FoundPicture found;
  if (!bytes) return found;
  found.decoded = plat::LoadImageData(*bytes, kPictureMaxSide);
  if (found.decoded) found.stored = plat::StoredImage::FromFile(*bytes, found.decoded);
  return found;
}

// The picture of one entry pair of the open archive: the .tga when the image layer reads
// it, else the .jpg only when there is no .tga, else the .tga as 8-bit grey; the shared
// placeholder with its warning when none of them gives a picture. A found picture is copied
// to the cache; the placeholder is not, as it is no picture of this map.
// cacheFile is empty when the map's name cannot name a file inside the cache folder.
FoundPicture FindPicture(const QString& entryBase, const QString& warning, const QString& cacheFile) {
  FoundPicture found;
  const QString tga = entryBase + QStringLiteral(".tga");
  const QString jpg = entryBase + QStringLiteral(".jpg");
  const bool hasTga = Controls.ArchiveReader && Controls.ArchiveReader->HasEntryNoCase(tga);
  std::optional<QByteArray> tgaBytes;
  if (hasTga) {
    tgaBytes = Controls.ArchiveReader->Extract(tga);
    found = FromFile(tgaBytes);
  } else if (Controls.ArchiveReader && Controls.ArchiveReader->HasEntryNoCase(jpg)) {
    found = FromFile(Controls.ArchiveReader->Extract(jpg));
  }
  if (!found.decoded && tgaBytes) {
    const auto stream = plat::MemoryStream(*tgaBytes);
    found.decoded = LoadTGA8(*stream, kPictureMaxSide);
    if (found.decoded) found.stored = plat::StoredImage::Pack(*found.decoded);
  }
  if (!found.decoded) {
    LogLine(warning);
    return {plat::StoredImage(Media.NopicPixmap), Media.NopicPixmap};
  }
  if (!cacheFile.isEmpty()) found.decoded->SavePNG(cacheFile, 0);
  return found;
}

// The placeholder's opaque form, made once for every map that shows it.
ImagePtr OpaquePlaceholder() {
  static std::weak_ptr<plat::Image> source;
  static ImagePtr opaque;
  if (!opaque || source.lock() != Media.NopicPixmap) {
    opaque = ForceOpaque(Media.NopicPixmap);
    source = Media.NopicPixmap;
  }
  return opaque;
}

bool IsAncestor(const plat::Entity* ancestor, const plat::Entity* e) {
  for (const plat::Entity* p = e ? e->Parent() : nullptr; p; p = p->Parent())
    if (p == ancestor) return true;
  return false;
}

// Frees the previous preview. Each entity is freed once: one that lies below another of
// them goes with that one.
void ReleasePreview() {
  plat::Entity* const all[] = {Selection.PreviewSolid, Selection.PreviewColoured, Selection.PreviewMarkers,
                               Scene.WorldPivot};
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
  Selection.PreviewSolid = nullptr;
  Selection.PreviewColoured = nullptr;
  Selection.PreviewMarkers = nullptr;
  Scene.WorldPivot = nullptr;
  Selection.CurrentBSP.reset();
}

void ShowOnSprite(const ImagePtr& picture, TexturePtr& texture, plat::Sprite* sprite) {
  if (!picture) return;
  const ImagePtr opaque = picture == Media.NopicPixmap ? OpaquePlaceholder() : ForceOpaque(picture);
  if (texture) plat::FreeTexture(texture);
  texture = opaque ? TextureFromPixmap(opaque, 51) : nullptr;
  if (sprite && texture) sprite->SetTexture(texture, 0);
}

void Select(const std::shared_ptr<TMaps>& record) {
  TMaps& r = *record;
  LoadMapFilter(r, r.pk3name);

  // Separators in a name from the file system would lead the cache path out of temp/
  // (both count as separators here): such a map keeps its pictures in memory only.
  const bool cacheable = !r.pk3name.contains(QLatin1Char('/')) && !r.pk3name.contains(QLatin1Char('\\'));
  const QString cacheShot = cacheable ? QStringLiteral("temp/") + r.pk3name + QStringLiteral(".png") : QString();
  const QString cacheMap = cacheable ? QStringLiteral("temp/") + r.pk3name + QStringLiteral("_cc.png") : QString();
  // The pictures decoded for this selection; those kept from an earlier one are decoded below.
  ImagePtr shot, map;
  const auto take = [](FoundPicture found, HeldImage& kept, ImagePtr& decoded) {
    if (!found.stored) return;
    kept = std::move(found.stored);
    decoded = std::move(found.decoded);
  };
  if (Settings.CacheMode == 0 && cacheable) {
    take(FromFile(plat::ReadWholeFile(cacheShot)), r.image, shot);
    take(FromFile(plat::ReadWholeFile(cacheMap)), r.commandmap, map);
  }

  // A failed open is not checked: every lookup below then finds nothing.
  if (Controls.ArchiveReader) Controls.ArchiveReader->Open(r.mappath + QLatin1Char('/') + r.fileName);
  const QString shots = QStringLiteral("levelshots/") + r.pk3name;
  if (!r.image)
    take(FindPicture(shots, QStringLiteral("Warning! No Levelshot found: ") + r.pk3name, cacheShot), r.image, shot);
  if (!r.commandmap)
    take(FindPicture(shots + QStringLiteral("_cc"), QStringLiteral("Warning! No Commandmap found: ") + r.pk3name,
                     cacheMap),
         r.commandmap, map);
  if (!shot) shot = r.image.Unpack();
  if (!map) map = r.commandmap.Unpack();

  // On the first selection the scene set-up's world node is replaced, not freed.
  if (Selection.CurrentBSP) ReleasePreview();
  Selection.CurrentBSP = std::make_shared<TBSP>();
  Scene.WorldPivot = plat::CreatePivot();
  Selection.CurrentBSP->BSP_TextureExcludes = PreviewTextureExcludes();
  Selection.CurrentBSP->LoadBSP(r.pk3name);
  if (Controls.ArchiveReader) Controls.ArchiveReader->Close();

  Selection.SelectedMap.title = r.title;
  Selection.SelectedMap.archiveFolder = QString(r.mappath).replace(QLatin1Char('/'), QLatin1Char('\\'));
  Selection.SelectedMap.archiveFile = r.pk3name.toLower() + QStringLiteral(".pk3");
  Selection.SelectedMap.mapfile = r.pk3name.toLower();
  Selection.SelectedMap.briefing = r.Briefing();
  Selection.SelectedMap.timelimitText =
      (r.timelimit < 10 ? QStringLiteral("0") : QString()) + QString::number(r.timelimit);
  Selection.SelectedMap.x = r.x;
  Selection.SelectedMap.y = r.y;
  Selection.SelectedMap.isStandard = r.org != 0 ? 1 : 0;
  if (r.categories) Selection.SelectedMap.categories = r.categories;
  Selection.SelectedMap.id = r.id;
  Selection.SelectedMap.image = shot;
  Selection.SelectedMap.commandmap = map;

  if (r.bots == 0) r.bots = 32;
  SelectBotCount(r.bots);

  ShowOnSprite(shot, Selection.LevelshotTexture, Scene.LevelshotSprite);
  ShowOnSprite(map, Selection.CommandmapTexture, Scene.CommandmapSprite);
}

}  // namespace

int SelectMap(int index) {
  if (Catalogue.FirstSelection == 1) {
    Catalogue.FirstSelection = 0;
  } else {
    if (Media.SelectChannel) Media.SelectChannel->Resume();
    if (Media.SelectSound) Media.SelectChannel = plat::PlaySound(Media.SelectSound);
  }
  MapList.ForEach([index](const std::shared_ptr<TMaps>& record) {
    if (record->id == index) Select(record);
  });
  // A selection decodes, copies and scales pictures of a megabyte or more and frees them again,
  // while the small compressed pictures it keeps stay between them on the heap: hand the free
  // pages back, or the process grows with every map shown.
  plat::ReleaseFreedMemory();
  return 0;
}
