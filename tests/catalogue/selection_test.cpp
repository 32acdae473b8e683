#include "catalogue/selection.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <cstring>

#include "catalogue/catalogue_db.h"
#include "catalogue/map_list.h"
#include "geometry/bsp.h"
#include "platform/archive/zip_reader.h"
#include "platform/audio/audio.h"
#include "platform/db/database.h"
#include "platform/gui/test_canvas.h"
#include "platform/image/image.h"
#include "platform/scene/scene.h"
#include "tests/catalogue/catalogue_env.h"

namespace {

using catalogue_testing::CatalogueTest;
using catalogue_testing::LogCount;
using catalogue_testing::LogHas;
using catalogue_testing::LogLines;
using testing_support::ZipEntry;

constexpr std::uint32_t kRed = 0xffd01010, kGreen = 0xff10c010, kYellow = 0xffe0e020, kBlue = 0xff2020e0;

QByteArray Jpg(std::uint32_t argb) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(QColor::fromRgb(argb));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPG", 100);
  return bytes;
}

QByteArray TgaHeader(int type, int bits, int w, int h) {
  QByteArray h18(18, '\0');
  h18[2] = char(type);
  h18[12] = char(w & 0xff);
  h18[13] = char(w >> 8);
  h18[14] = char(h & 0xff);
  h18[15] = char(h >> 8);
  h18[16] = char(bits);
  return h18;
}

QByteArray Tga24(std::uint32_t argb) {
  QByteArray out = TgaHeader(2, 24, 8, 8);
  for (int i = 0; i < 64; ++i) {
    const char bgr[3] = {char(argb & 0xff), char((argb >> 8) & 0xff), char((argb >> 16) & 0xff)};
    out.append(bgr, 3);
  }
  return out;
}

QByteArray Tga8(int grey) { return TgaHeader(3, 8, 8, 8) + QByteArray(64, char(grey)); }

// A one-triangle map: one shader, one model, three vertices and indexes, one polygon face.
QByteArray Bsp() {
  auto i32 = [](QByteArray& b, qint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto f32 = [](QByteArray& b, float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  QByteArray lumps[17];
  lumps[0] = "{\n\"classname\" \"worldspawn\"\n}\n";
  lumps[1] = QByteArray("textures/test/wall").leftJustified(64, '\0');
  i32(lumps[1], 0);
  i32(lumps[1], 1);
  for (float v : {0.f, 0.f, 0.f, 256.f, 256.f, 64.f}) f32(lumps[7], v);
  for (qint32 v : {0, 1, 0, 0}) i32(lumps[7], v);
  const float pos[3][3] = {{0, 0, 0}, {256, 0, 0}, {0, 256, 64}};
  for (const auto& p : pos) {
    for (float v : {p[0], p[1], p[2], 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}) f32(lumps[10], v);
    lumps[10] += QByteArray("\xff\x80\x40\xff", 4);
  }
  for (qint32 v : {0, 1, 2}) i32(lumps[11], v);
  for (qint32 v : {0, -1, 1, 0, 3, 0, 3, 0}) i32(lumps[13], v);
  lumps[13] += QByteArray(104 - 32, '\0');
  QByteArray file("IBSP");
  i32(file, 47);
  qint32 offset = 8 + 17 * 8;
  QByteArray body;
  for (const QByteArray& l : lumps) {
    i32(file, offset + qint32(body.size()));
    i32(file, qint32(l.size()));
    body += l;
  }
  return file + body;
}

// A mesh of the test's own, to see when the kit frees an entity.
class Sentinel : public plat::Mesh {
 public:
  explicit Sentinel(int* freed) : freed_(freed) {}
  ~Sentinel() override { ++*freed_; }

 private:
  int* freed_;
};

std::uint32_t Pixel(const plat::StoredImage& picture, int x, int y) {
  const plat::ImageRef image = picture.Unpack();
  return image ? image->ReadPixel(x, y) : 0;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

class SelectionTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // Kept for the whole run as the program keeps its canvas: freeing it after Qt's exit
    // handlers ran would crash.
    static plat::Window* window = nullptr;
    static plat::Canvas* canvas = nullptr;
    if (!window) {
      window = plat::MakeTestWindowWithCanvas(64, 64, &canvas).release();
      plat::InitRenderer();
      LevelshotSprite = plat::CreateSprite();
      CommandmapSprite = plat::CreateSprite();
    }
    canvas->MakeCurrent();
    NopicPixmap = plat::Image::Create(4, 4, plat::PF_RGB888);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) NopicPixmap->WritePixel(x, y, kBlue);
    CacheMode = 1;
    FirstSelection = 0;
    QDir().mkpath(game->File("temp"));
  }
  void TearDown() override {
    if (CurrentBSP) {
      for (plat::Entity* e : {static_cast<plat::Entity*>(WorldPivot)}) plat::FreeEntity(e);
      PreviewSolid = PreviewColoured = PreviewMarkers = nullptr;
      WorldPivot = nullptr;
      CurrentBSP.reset();
    }
    LevelshotTexture.reset();
    CommandmapTexture.reset();
    SelectSound.reset();
    SelectChannel.reset();
    CacheMode = 1;
    CatalogueTest::TearDown();
  }

  // A record as the parse step leaves it, in the list with the given id.
  std::shared_ptr<TMaps> Record(const QString& folder, const QString& file, int id = 0) {
    auto r = TMaps::New();
    r->mappath = folder;
    r->fileName = file;
    r->pk3name = QString(file).chopped(4);
    r->title = "Title of " + r->pk3name;
    r->briefing = "Briefing of " + r->pk3name;
    r->x = 123;
    r->y = 456;
    r->timelimit = 20;
    r->id = id;
    return r;
  }
};

TEST_F(SelectionTest, PicturesComeFromTheArchiveInTheirOrderOfPreference) {
  struct Row {
    const char* label;
    std::vector<ZipEntry> (*entries)(const QString& base);
    std::uint32_t colour;
    bool warned;
  };
  const Row rows[] = {
      {"jpg only",
       [](const QString& b) {
         return std::vector<ZipEntry>{{b + ".jpg", Jpg(kRed)}};
       },
       kRed, false},
      {"tga before jpg",
       [](const QString& b) {
         return std::vector<ZipEntry>{{b + ".jpg", Jpg(kRed)}, {b + ".tga", Tga24(kGreen)}};
       },
       kGreen, false},
      {"stored names in another case",
       [](const QString& b) {
         return std::vector<ZipEntry>{{b.toUpper() + ".JPG", Jpg(kRed)}};
       },
       kRed, false},
      {"8-bit grey tga",
       [](const QString& b) {
         return std::vector<ZipEntry>{{b + ".tga", Tga8(77)}};
       },
       0xff4d4d4d, false},
      {"unreadable tga beside a good jpg",
       [](const QString& b) {
         return std::vector<ZipEntry>{{b + ".tga", "not a picture"}, {b + ".jpg", Jpg(kRed)}};
       },
       kBlue, true},
      {"nothing", [](const QString&) { return std::vector<ZipEntry>{}; }, kBlue, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MapList.Clear();
    catalogue_testing::ClearLog();
    const QString name = QStringLiteral("Map%1").arg(n++);
    std::vector<ZipEntry> entries = row.entries("levelshots/" + name);
    for (ZipEntry& e : row.entries("levelshots/" + name + "_cc")) entries.push_back(e);
    entries.push_back({"maps/" + name + ".bsp", Bsp()});
    WriteArchive("sub/" + name + ".pk3", entries);
    auto r = Record("maps/sub", name + ".pk3");

    SelectMap(0);

    ASSERT_TRUE(r->image);
    ASSERT_TRUE(r->commandmap);
    EXPECT_TRUE(Near(Pixel(r->image, 1, 1), row.colour)) << std::hex << Pixel(r->image, 1, 1);
    EXPECT_TRUE(Near(Pixel(r->commandmap, 1, 1), row.colour)) << std::hex << Pixel(r->commandmap, 1, 1);
    ASSERT_TRUE(LevelshotTexture && LevelshotTexture->keptImage);
    EXPECT_TRUE(Near(LevelshotTexture->keptImage->ReadPixel(1, 1), row.colour));
    EXPECT_EQ(LevelshotTexture->keptImage->ReadPixel(1, 1) >> 24, 0xffu) << "shown opaque";
    EXPECT_EQ(LogHas("Warning! No Levelshot found: " + name), row.warned);
    EXPECT_EQ(LogHas("Warning! No Commandmap found: " + name), row.warned);
    for (const QString& copy : {"temp/" + name + ".png", "temp/" + name + "_cc.png"}) {
      const plat::ImageRef saved = plat::LoadImage(copy);
      if (row.warned) {
        EXPECT_FALSE(QFile::exists(game->File(copy))) << "the placeholder is no copy of the map's picture";
        continue;
      }
      ASSERT_TRUE(saved) << copy.toStdString();
      EXPECT_TRUE(Near(saved->ReadPixel(1, 1), row.colour));
    }
    EXPECT_TRUE(PreviewSolid);
    EXPECT_EQ(LevelshotSprite->GetTexture(), LevelshotTexture);
    EXPECT_EQ(CommandmapSprite->GetTexture(), CommandmapTexture);
    EXPECT_TRUE(LevelshotTexture);
    EXPECT_FALSE(ArchiveReader->IsOpen());
  }
}

TEST_F(SelectionTest, AnArchiveThatCannotBeOpenedGivesBothPlaceholdersAndNoPreview) {
  auto r = Record("maps", "gone.pk3");
  SelectMap(0);
  EXPECT_TRUE(LogHas("Warning! No Levelshot found: gone"));
  EXPECT_TRUE(LogHas("Warning! No Commandmap found: gone"));
  ASSERT_TRUE(r->image);
  EXPECT_EQ(r->image.Shared(), NopicPixmap);
  EXPECT_EQ(r->commandmap.Shared(), NopicPixmap);
  EXPECT_FALSE(PreviewSolid);
  EXPECT_FALSE(QFile::exists(game->File("temp/gone.png")));
  EXPECT_FALSE(QFile::exists(game->File("temp/gone_cc.png")));
  EXPECT_EQ(SelectedMap.archiveFile, "gone.pk3");
}

TEST_F(SelectionTest, CacheModeZeroReadsTheCachedCopiesFirst) {
  CacheMode = 0;
  WriteArchive("c.pk3", {{"levelshots/c.jpg", Jpg(kRed)}, {"levelshots/c_cc.jpg", Jpg(kRed)}});
  auto yellow = plat::Image::Create(8, 8, plat::PF_RGB888);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) yellow->WritePixel(x, y, kYellow);
  ASSERT_TRUE(yellow->SavePNG(game->File("temp/c.png"), 0));
  const QByteArray cached = game->Read("temp/c.png");
  auto r = Record("maps", "c.pk3");

  SelectMap(0);

  EXPECT_TRUE(Near(Pixel(r->image, 2, 2), kYellow));
  EXPECT_TRUE(Near(Pixel(r->commandmap, 2, 2), kRed));
  EXPECT_EQ(game->Read("temp/c.png"), cached) << "a picture from the cache is not written again";
  EXPECT_TRUE(QFile::exists(game->File("temp/c_cc.png")));
  EXPECT_EQ(LogCount("Warning! No Levelshot found: c"), 0);
}

TEST_F(SelectionTest, RecordsKeepTheirPicturesAsAMemoryCache) {
  WriteArchive("mem.pk3", {{"levelshots/mem.jpg", Jpg(kRed)}, {"levelshots/mem_cc.jpg", Jpg(kGreen)}});
  auto r = Record("maps", "mem.pk3");
  SelectMap(0);
  ASSERT_TRUE(QFile::remove(game->File("maps/mem.pk3")));
  QFile::remove(game->File("temp/mem.png"));
  catalogue_testing::ClearLog();
  SelectMap(0);
  EXPECT_FALSE(LogHas("Warning! No Levelshot found: mem"));
  EXPECT_TRUE(Near(Pixel(r->image, 0, 0), kRed));
  EXPECT_TRUE(Near(Pixel(r->commandmap, 0, 0), kGreen));
  EXPECT_TRUE(Near(LevelshotTexture->keptImage->ReadPixel(0, 0), kRed));
  EXPECT_TRUE(Near(CommandmapTexture->keptImage->ReadPixel(0, 0), kGreen));
  EXPECT_FALSE(QFile::exists(game->File("temp/mem.png")));
}

TEST_F(SelectionTest, SelectedMapStateComesFromTheRecord) {
  struct Row {
    QString folder, file;
    int org, timelimit;
    QString folderText, archiveFile, timelimitText;
  };
  const Row rows[] = {
      {"maps/sub/deep", "Foo.pk3", 0, 5, "maps\\sub\\deep", "foo.pk3", "05"},
      {"maps", "bar.pk3", 0, 0, "maps", "bar.pk3", "00"},
      {"maps\\win", "Baz.pk3", 0, 15, "maps\\win", "baz.pk3", "15"},
  };
  for (const Row& row : rows) {
    MapList.Clear();
    auto r = Record(row.folder, row.file);
    r->org = row.org;
    r->timelimit = row.timelimit;
    SelectMap(0);
    EXPECT_EQ(SelectedMap.archiveFolder, row.folderText);
    EXPECT_EQ(SelectedMap.archiveFile, row.archiveFile);
    EXPECT_EQ(SelectedMap.mapfile, QString(row.archiveFile).chopped(4));
    EXPECT_EQ(SelectedMap.timelimitText, row.timelimitText);
    EXPECT_EQ(SelectedMap.title, r->title);
    EXPECT_EQ(SelectedMap.briefing, r->briefing);
    EXPECT_EQ(SelectedMap.x, 123);
    EXPECT_EQ(SelectedMap.y, 456);
    EXPECT_EQ(SelectedMap.id, 0);
    EXPECT_EQ(SelectedMap.isStandard, 0);
    EXPECT_EQ(SelectedMap.categories, r->categories) << "the same array, not a copy";
  }
}

TEST_F(SelectionTest, AStandardMapKeepsItsOwnName) {
  QDir().mkpath(game->File("etmain"));
  ASSERT_TRUE(testing_support::WriteZip(game->File("etmain/pak0.pk3"), {{"levelshots/oasis.jpg", Jpg(kRed)}}));
  auto r = Record(EtmainPath, "pak0.pk3");
  r->pk3name = "oasis";
  r->org = 1;
  SelectMap(0);
  EXPECT_EQ(SelectedMap.isStandard, 1);
  EXPECT_EQ(SelectedMap.archiveFile, "oasis.pk3");
  EXPECT_EQ(SelectedMap.archiveFolder, QString(EtmainPath).replace('/', '\\'));
  EXPECT_TRUE(Near(Pixel(r->image, 0, 0), kRed));
}

TEST_F(SelectionTest, BotCountsFromTheCatalogue) {
  WriteCatalogue({"CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots INTEGER)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('zero', '1,3', 0)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('twenty', '', 20)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('forty', '2', 40)"});
  CatalogueDb = plat::Database::Open(game->File("Brakmoor.db"));
  ASSERT_TRUE(CatalogueDb);
  struct Row {
    QString file;
    int recordBots, botIndex;
    QString label;
  };
  BotSlider->SetValue(0);
  BotLabel->SetText("untouched");
  BotIndex = 0;
  const Row rows[] = {
      {"Zero.pk3", 32, 3, " 32 Bots"},
      {"twenty.pk3", 20, 3, " 32 Bots"},  // not a count of the slider: the controls stay
      {"forty.pk3", 40, 4, " 40 Bots"},
  };
  for (const Row& row : rows) {
    MapList.Clear();
    auto r = Record("maps", row.file);
    SelectMap(0);
    EXPECT_EQ(r->bots, row.recordBots) << row.file.toStdString();
    EXPECT_EQ(BotIndex, row.botIndex);
    EXPECT_EQ(BotSlider->Value(), row.botIndex);
    EXPECT_EQ(BotLabel->Text(), row.label);
  }
  EXPECT_EQ((*SelectedMap.categories)[2], 1);
}

TEST_F(SelectionTest, OnlyTheRecordListedAtTheIndexIsSelected) {
  auto hidden = Record("maps", "hidden.pk3", kUnlistedId);
  auto first = Record("maps", "first.pk3", 0);
  auto second = Record("maps", "second.pk3", 1);
  SelectMap(1);
  EXPECT_EQ(SelectedMap.title, second->title);
  EXPECT_EQ(CurrentMap, second);
  EXPECT_FALSE(hidden->image);
  EXPECT_FALSE(first->image);

  const TSelectedMap before = SelectedMap;
  catalogue_testing::ClearLog();
  SelectMap(-1);
  EXPECT_EQ(SelectedMap.title, before.title);
  EXPECT_EQ(SelectedMap.archiveFile, before.archiveFile);
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_EQ(CurrentMap, second) << "the walk ends on the last record";
}

TEST_F(SelectionTest, TheFirstSelectionOfTheRunIsSilent) {
  SelectSound = plat::LoadSound(QStringLiteral(BRAKMOOR_SOURCE_DIR "/media/sound/select.ogg"));
  ASSERT_TRUE(SelectSound);
  FirstSelection = 1;
  SelectMap(-1);
  EXPECT_EQ(FirstSelection, 0);
  EXPECT_FALSE(SelectChannel);
  SelectMap(-1);
  ASSERT_TRUE(SelectChannel);
  const auto firstChannel = SelectChannel;
  SelectMap(-1);
  EXPECT_NE(SelectChannel, firstChannel);
}

TEST_F(SelectionTest, TheOldPreviewIsFreedExactlyOnce) {
  WriteArchive("a.pk3", {{"maps/a.bsp", Bsp()}});
  WriteArchive("b.pk3", {{"levelshots/b.jpg", Jpg(kRed)}});
  auto a = Record("maps", "a.pk3", 0);
  auto b = Record("maps", "b.pk3", 1);

  SelectMap(0);
  ASSERT_TRUE(PreviewSolid);
  ASSERT_TRUE(WorldPivot);
  int freedA = 0, freedB = 0;
  (new Sentinel(&freedA))->SetParent(PreviewSolid);
  const plat::Pivot* pivotA = WorldPivot;

  SelectMap(1);
  EXPECT_EQ(freedA, 1);
  EXPECT_FALSE(PreviewSolid);
  EXPECT_FALSE(PreviewColoured);
  EXPECT_FALSE(PreviewMarkers);
  ASSERT_TRUE(WorldPivot);
  EXPECT_NE(WorldPivot, pivotA);
  EXPECT_TRUE(CurrentBSP);
  (new Sentinel(&freedB))->SetParent(WorldPivot);

  SelectMap(0);
  EXPECT_EQ(freedA, 1);
  EXPECT_EQ(freedB, 1);
  EXPECT_TRUE(PreviewSolid);
  EXPECT_TRUE(PreviewMarkers);
}

TEST_F(SelectionTest, ANameWithSeparatorsNeverLeadsTheCacheOutOfTemp) {
  WriteArchive("evil.pk3", {{"levelshots/..\\..\\evil.jpg", Jpg(kRed)}});
  auto r = Record("maps", "evil.pk3");
  r->pk3name = "..\\..\\evil";
  CacheMode = 0;
  SelectMap(0);
  EXPECT_FALSE(QFile::exists(game->File("../evil.png")));
  EXPECT_FALSE(QFile::exists(game->File("evil.png")));
  EXPECT_TRUE(QDir(game->File("temp")).isEmpty());
  EXPECT_TRUE(r->image);
}

}  // namespace
