/*
 * Checks what SelectMap does with the record listed at an index: it finds the two pictures, turns
 * them into textures, builds the 3D preview and fills Selection.SelectedMap. The tests write small
 * archives with pictures and maps made in memory, add matching records and then look at the
 * results in the record, the scene, the log and the temp folder. Pictures come from the record if
 * it already holds them, else from the temp cache or the archive, depending on Settings.CacheMode,
 * and a shared placeholder stands in when none is found. The later tests cover how records hold
 * their pictures and which pictures are refused for their size or structure.
 */
#include "catalogue/selection.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "catalogue/catalogue_db.h"
#include "catalogue/catalogue_state.h"
#include "catalogue/map_list.h"
#include "geometry/bsp.h"
#include "geometry/textures.h"
#include "platform/archive/zip_reader.h"
#include "platform/audio/audio.h"
#include "platform/db/database.h"
#include "platform/gui/test_canvas.h"
#include "platform/image/image.h"
#include "platform/scene/scene.h"
#include "platform/system/files.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/platform/scene/gl_canvas.h"

namespace {

using catalogue_testing::CatalogueTest;
using catalogue_testing::LogCount;
using catalogue_testing::LogHas;
using catalogue_testing::LogLines;
using testing_support::ZipEntry;

// As ARGB, and far enough apart that a JPEG's small colour errors cannot turn one into another
// under the tolerance of Near.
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

// The fixed 18-byte TGA header. Width and height are stored low byte first, so 4097 (0x1001)
// becomes 01 10. The last byte stays 0, which means no alpha bits declared and rows stored from
// the bottom up.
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
    // TGA stores blue first, so the channels are taken from the low end of the ARGB value upwards.
    const char bgr[3] = {char(argb & 0xff), char((argb >> 8) & 0xff), char((argb >> 16) & 0xff)};
    out.append(bgr, 3);
  }
  return out;
}

QByteArray Tga8(int grey) { return TgaHeader(3, 8, 8, 8) + QByteArray(64, char(grey)); }

// A one-triangle map: one shader, one model, three vertices and indexes, one polygon face.
QByteArray Bsp() {
  // Copies the number as it lies in memory, which matches the little-endian file format only on a
  // little-endian machine.
  auto i32 = [](QByteArray& b, qint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  auto f32 = [](QByteArray& b, float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  QByteArray lumps[17];
  lumps[0] = "{\n\"classname\" \"worldspawn\"\n}\n";
  lumps[1] = QByteArray("textures/test/wall").leftJustified(64, '\0');
  // A shader entry is 72 bytes: the name padded with zeros to 64, then two integers.
  i32(lumps[1], 0);
  i32(lumps[1], 1);
  // The model entry: six floats for the bounding box, then first face, face count, first brush and
  // brush count, 40 bytes in all.
  for (float v : {0.f, 0.f, 0.f, 256.f, 256.f, 64.f}) f32(lumps[7], v);
  for (qint32 v : {0, 1, 0, 0}) i32(lumps[7], v);
  const float pos[3][3] = {{0, 0, 0}, {256, 0, 0}, {0, 256, 64}};
  for (const auto& p : pos) {
    // Ten floats to a vertex: position, two pairs of texture coordinates and a normal pointing up.
    // With the four colour bytes that makes 44.
    for (float v : {p[0], p[1], p[2], 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f}) f32(lumps[10], v);
    lumps[10] += QByteArray("\xff\x80\x40\xff", 4);
  }
  for (qint32 v : {0, 1, 2}) i32(lumps[11], v);
  // Shader 0, no effect, type 1 (polygon), vertices from 0, three of them, indexes from 0, three
  // of them, lightmap 0. These take 32 bytes, and the zeros that follow fill the face entry up to
  // 104.
  for (qint32 v : {0, -1, 1, 0, 3, 0, 3, 0}) i32(lumps[13], v);
  lumps[13] += QByteArray(104 - 32, '\0');
  QByteArray file("IBSP");
  i32(file, 47);
  // The lump data begins after magic and version (8 bytes) and a directory of 17 offset and length
  // pairs: 8 + 136 = 144. Lump 0 is 29 bytes long, so lump 1 starts at 173.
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
  // The counter belongs to the test and must live until the mesh has been freed, since the
  // destructor writes to it.
  explicit Sentinel(int* freed) : freed_(freed) {}
  ~Sentinel() override { ++*freed_; }

 private:
  int* freed_;
};

// Gives 0 for a holder without a picture, which is black with no alpha and near none of the test
// colours.
std::uint32_t Pixel(const HeldImage& picture, int x, int y) {
  const plat::ImageRef image = picture.Unpack();
  return image ? image->ReadPixel(x, y) : 0;
}

// Compares blue, green and red within the tolerance and leaves alpha out; tests that care about
// opacity check the top byte on their own.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

// Gives the tests a real canvas, because textures and sprites need a GL context, and a way to make
// records without running a scan. Archives are not created by Record, so a test can also leave one
// missing.
class SelectionTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    // Kept for the whole run as the program keeps its canvas: freeing it after Qt's exit
    // handlers ran would crash.
    static plat::Window* window = nullptr;
    static plat::Canvas* canvas = nullptr;
    // Window, renderer and the two sprites are made by the first test and reused by the later
    // ones.
    if (!window) {
      window = plat::MakeTestWindowWithCanvas(64, 64, &canvas).release();
      plat::InitRenderer();
      Scene.LevelshotSprite = plat::CreateSprite();
      Scene.CommandmapSprite = plat::CreateSprite();
    }
    // Has to come before anything that makes or reads textures in the test.
    canvas->MakeCurrent();
    // A plain blue placeholder, so that a pixel alone shows whether it or a real picture was used.
    Media.NopicPixmap = plat::Image::Create(4, 4, plat::PF_RGB888);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) Media.NopicPixmap->WritePixel(x, y, kBlue);
    // With mode 1 pictures come from the archive and copies in temp are not read; the test of the
    // cache sets 0 itself.
    Settings.CacheMode = 1;
    Catalogue.FirstSelection = 0;
    QDir().mkpath(game->File("temp"));
  }
  void TearDown() override {
    // The preview hangs below WorldPivot, and freeing an entity frees its children, so one call is
    // enough. The pointer is cleared so that the next selection does not free it a second time.
    if (Selection.CurrentBSP) {
      for (plat::Entity* e : {static_cast<plat::Entity*>(Scene.WorldPivot)}) plat::FreeEntity(e);
      Scene.WorldPivot = nullptr;
    }
    Media.SelectSound.reset();
    Media.SelectChannel.reset();
    CatalogueTest::TearDown();
  }

  // A record as the parse step leaves it, in the list with the given id.
  std::shared_ptr<TMaps> Record(const QString& folder, const QString& file, int id = 0) {
    auto r = TMaps::New();
    r->mappath = folder;
    r->fileName = file;
    // Cuts off the four characters of ".pk3", so the file name must end in them. Case is kept, and
    // the tests name their archive entries to match.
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
    // Called twice for a row, with the base name of the levelshot and again with _cc added, so
    // both pictures get the same colour.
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
         // The grey value 77 is 0x4d, hence 4d in each channel of the expected colour.
         return std::vector<ZipEntry>{{b + ".tga", Tga8(77)}};
       },
       0xff4d4d4d, false},
      {"unreadable tga beside a good jpg",
       [](const QString& b) {
         // The tga is preferred because it is there, and failing to decode it does not bring the
         // jpg into play: the result is the placeholder with its warning.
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
    // A new name for each row, so that no copy in temp from an earlier row can satisfy the checks.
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
    ASSERT_TRUE(Selection.LevelshotTexture);
    const plat::ImageRef shown = render_testing::TextureImage(*Selection.LevelshotTexture);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Near(shown->ReadPixel(1, 1), row.colour));
    EXPECT_EQ(shown->ReadPixel(1, 1) >> 24, 0xffu) << "shown opaque";
    EXPECT_EQ(LogHas("Warning! No Levelshot found: " + name), row.warned);
    EXPECT_EQ(LogHas("Warning! No Commandmap found: " + name), row.warned);
    for (const QString& copy : {"temp/" + name + ".png", "temp/" + name + "_cc.png"}) {
      const plat::ImageRef saved = plat::LoadImage(copy);
      if (row.warned) {
        EXPECT_FALSE(QFile::exists(game->File(copy))) << "the placeholder is no copy of the map's picture";
        // Goes on to the _cc copy, for which the same must hold.
        continue;
      }
      ASSERT_TRUE(saved) << copy.toStdString();
      EXPECT_TRUE(Near(saved->ReadPixel(1, 1), row.colour));
    }
    EXPECT_TRUE(Selection.PreviewSolid);
    EXPECT_EQ(Scene.LevelshotSprite->GetTexture(), Selection.LevelshotTexture);
    EXPECT_EQ(Scene.CommandmapSprite->GetTexture(), Selection.CommandmapTexture);
    EXPECT_TRUE(Selection.LevelshotTexture);
    // The reader is shared by the program, so a selection has to close the archive it opened.
    EXPECT_FALSE(Controls.ArchiveReader->IsOpen());
  }
}

TEST_F(SelectionTest, AnArchiveThatCannotBeOpenedGivesBothPlaceholdersAndNoPreview) {
  auto r = Record("maps", "gone.pk3");
  SelectMap(0);
  EXPECT_TRUE(LogHas("Warning! No Levelshot found: gone"));
  EXPECT_TRUE(LogHas("Warning! No Commandmap found: gone"));
  ASSERT_TRUE(r->image);
  // Compares pointers: the record refers to the placeholder image itself and has not made a copy
  // of it.
  EXPECT_EQ(r->image.Shared(), Media.NopicPixmap);
  EXPECT_EQ(r->commandmap.Shared(), Media.NopicPixmap);
  EXPECT_FALSE(Selection.PreviewSolid);
  EXPECT_FALSE(QFile::exists(game->File("temp/gone.png")));
  EXPECT_FALSE(QFile::exists(game->File("temp/gone_cc.png")));
  EXPECT_EQ(Selection.SelectedMap.archiveFile, "gone.pk3");
}

TEST_F(SelectionTest, CacheModeZeroReadsTheCachedCopiesFirst) {
  Settings.CacheMode = 0;
  WriteArchive("c.pk3", {{"levelshots/c.jpg", Jpg(kRed)}, {"levelshots/c_cc.jpg", Jpg(kRed)}});
  auto yellow = plat::Image::Create(8, 8, plat::PF_RGB888);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) yellow->WritePixel(x, y, kYellow);
  // Only the levelshot gets a cached copy, in a colour the archive does not contain. Yellow
  // therefore proves the cache was read, while the command map has to come from the archive and
  // gets its copy written.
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
  // With the archive and the levelshot's cached copy gone, the record is the only place left that
  // can supply the levelshot.
  ASSERT_TRUE(QFile::remove(game->File("maps/mem.pk3")));
  QFile::remove(game->File("temp/mem.png"));
  catalogue_testing::ClearLog();
  SelectMap(0);
  EXPECT_FALSE(LogHas("Warning! No Levelshot found: mem"));
  EXPECT_TRUE(Near(Pixel(r->image, 0, 0), kRed));
  EXPECT_TRUE(Near(Pixel(r->commandmap, 0, 0), kGreen));
  EXPECT_TRUE(Near(render_testing::TextureImage(*Selection.LevelshotTexture)->ReadPixel(0, 0), kRed));
  EXPECT_TRUE(Near(render_testing::TextureImage(*Selection.CommandmapTexture)->ReadPixel(0, 0), kGreen));
  // A picture that comes from the record is not written to temp again.
  EXPECT_FALSE(QFile::exists(game->File("temp/mem.png")));
}

TEST_F(SelectionTest, SelectedMapStateComesFromTheRecord) {
  struct Row {
    QString folder, file;
    int org, timelimit;
    QString folderText, archiveFile, timelimitText;
  };
  // Covers the conversions: slashes to backslashes, the file name to lower case, and the time
  // limit to at least two digits, so 5 becomes "05" and 0 becomes "00".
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
    EXPECT_EQ(Selection.SelectedMap.archiveFolder, row.folderText);
    EXPECT_EQ(Selection.SelectedMap.archiveFile, row.archiveFile);
    EXPECT_EQ(Selection.SelectedMap.mapfile, QString(row.archiveFile).chopped(4));
    EXPECT_EQ(Selection.SelectedMap.timelimitText, row.timelimitText);
    EXPECT_EQ(Selection.SelectedMap.title, r->title);
    EXPECT_EQ(Selection.SelectedMap.briefing, r->Briefing());
    EXPECT_EQ(Selection.SelectedMap.x, 123);
    EXPECT_EQ(Selection.SelectedMap.y, 456);
    EXPECT_EQ(Selection.SelectedMap.id, 0);
    EXPECT_EQ(Selection.SelectedMap.isStandard, 0);
    EXPECT_EQ(Selection.SelectedMap.categories, r->categories) << "the same array, not a copy";
  }
}

TEST_F(SelectionTest, AStandardMapKeepsItsOwnName) {
  QDir().mkpath(game->File("etmain"));
  ASSERT_TRUE(testing_support::WriteZip(game->File("etmain/pak0.pk3"), {{"levelshots/oasis.jpg", Jpg(kRed)}}));
  // The archive is pak0.pk3 but the map is called oasis. The pictures must be read from the real
  // archive, while the selection shows a file name built from pk3name.
  auto r = Record(Settings.EtmainPath, "pak0.pk3");
  r->pk3name = "oasis";
  r->org = 1;
  SelectMap(0);
  EXPECT_EQ(Selection.SelectedMap.isStandard, 1);
  EXPECT_EQ(Selection.SelectedMap.archiveFile, "oasis.pk3");
  EXPECT_EQ(Selection.SelectedMap.archiveFolder, QString(Settings.EtmainPath).replace('/', '\\'));
  EXPECT_TRUE(Near(Pixel(r->image, 0, 0), kRed));
}

TEST_F(SelectionTest, BotCountsFromTheCatalogue) {
  WriteCatalogue({"CREATE TABLE pk3 (id INTEGER PRIMARY KEY, mapfile TEXT, categories TEXT, bots INTEGER)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('zero', '1,3', 0)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('twenty', '', 20)",
                  "INSERT INTO pk3 (mapfile, categories, bots) VALUES ('forty', '2', 40)"});
  Catalogue.CatalogueDb = plat::Database::Open(game->File("Brakmoor.db"));
  ASSERT_TRUE(Catalogue.CatalogueDb);
  struct Row {
    QString file;
    int recordBots, botIndex;
    QString label;
  };
  Controls.BotSlider->SetValue(0);
  // A text that no selection produces, so the first row shows that the label was really set.
  Controls.BotLabel->SetText("untouched");
  Launch.BotIndex = 0;
  // A catalogue count of 0 ends up as 32. The row with 20 keeps index 3 from the row before, so
  // the order of rows matters. 40 gives index 40 / 8 - 1 = 4.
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
    EXPECT_EQ(Launch.BotIndex, row.botIndex);
    EXPECT_EQ(Controls.BotSlider->Value(), row.botIndex);
    EXPECT_EQ(Controls.BotLabel->Text(), row.label);
  }
  // The flags come from the row too: 'forty' has category 2, and the array is indexed by category
  // number.
  EXPECT_EQ((*Selection.SelectedMap.categories)[2], 1);
}

TEST_F(SelectionTest, OnlyTheRecordListedAtTheIndexIsSelected) {
  // Stands first in MapList but is not listed, so a lookup by position instead of by id would pick
  // the wrong record below.
  auto hidden = Record("maps", "hidden.pk3", kUnlistedId);
  auto first = Record("maps", "first.pk3", 0);
  auto second = Record("maps", "second.pk3", 1);
  SelectMap(1);
  EXPECT_EQ(Selection.SelectedMap.title, second->title);
  EXPECT_FALSE(hidden->image);
  EXPECT_FALSE(first->image);

  const TSelectedMap before = Selection.SelectedMap;
  catalogue_testing::ClearLog();
  // An index of -1 means that nothing is selected in the list box; it must match no record, not
  // even the unlisted one.
  SelectMap(-1);
  EXPECT_EQ(Selection.SelectedMap.title, before.title);
  EXPECT_EQ(Selection.SelectedMap.archiveFile, before.archiveFile);
  EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(SelectionTest, TheFirstSelectionOfTheRunIsSilent) {
  Media.SelectSound = plat::LoadSound(QStringLiteral(BRAKMOOR_SOURCE_DIR "/media/sound/select.ogg"));
  ASSERT_TRUE(Media.SelectSound);
  Catalogue.FirstSelection = 1;
  SelectMap(-1);
  // The flag is used up by the first call even though index -1 selects no map.
  EXPECT_EQ(Catalogue.FirstSelection, 0);
  EXPECT_FALSE(Media.SelectChannel);
  SelectMap(-1);
  ASSERT_TRUE(Media.SelectChannel);
  // Holding on to the first channel keeps its address from being used again, so a different
  // pointer really means a new channel.
  const auto firstChannel = Media.SelectChannel;
  SelectMap(-1);
  EXPECT_NE(Media.SelectChannel, firstChannel);
}

TEST_F(SelectionTest, TheOldPreviewIsFreedExactlyOnce) {
  WriteArchive("a.pk3", {{"maps/a.bsp", Bsp()}});
  // b has a picture but no map file, so selecting it must take the old preview away and put none
  // in its place.
  WriteArchive("b.pk3", {{"levelshots/b.jpg", Jpg(kRed)}});
  auto a = Record("maps", "a.pk3", 0);
  auto b = Record("maps", "b.pk3", 1);

  SelectMap(0);
  ASSERT_TRUE(Selection.PreviewSolid);
  ASSERT_TRUE(Scene.WorldPivot);
  // Counters for sentinels hung below the preview and the pivot. A count of 1 means freed once; it
  // must still be 1 after later selections.
  int freedA = 0, freedB = 0, freedPivotA = 0;
  (new Sentinel(&freedA))->SetParent(Selection.PreviewSolid);
  // The old pivot's address may well be reused by the new one: what shows that it went is
  // a child of its own going with it.
  (new Sentinel(&freedPivotA))->SetParent(Scene.WorldPivot);

  SelectMap(1);
  EXPECT_EQ(freedA, 1);
  EXPECT_FALSE(Selection.PreviewSolid);
  EXPECT_FALSE(Selection.PreviewColoured);
  EXPECT_FALSE(Selection.PreviewMarkers);
  // Even a map without a preview gets a pivot and sets CurrentBSP; TearDown relies on that pair to
  // know what to free.
  ASSERT_TRUE(Scene.WorldPivot);
  EXPECT_EQ(freedPivotA, 1);
  EXPECT_TRUE(Selection.CurrentBSP);
  (new Sentinel(&freedB))->SetParent(Scene.WorldPivot);

  SelectMap(0);
  EXPECT_EQ(freedA, 1);
  EXPECT_EQ(freedB, 1);
  EXPECT_TRUE(Selection.PreviewSolid);
  EXPECT_TRUE(Selection.PreviewMarkers);
}

TEST_F(SelectionTest, ANameWithSeparatorsNeverLeadsTheCacheOutOfTemp) {
  WriteArchive("evil.pk3", {{"levelshots/..\\..\\evil.jpg", Jpg(kRed)}});
  auto r = Record("maps", "evil.pk3");
  // The cache file is named after pk3name. Taken as path separators, these backslashes would lead
  // from temp to a folder above the game folder.
  r->pk3name = "..\\..\\evil";
  Settings.CacheMode = 0;
  SelectMap(0);
  EXPECT_FALSE(QFile::exists(game->File("../evil.png")));
  EXPECT_FALSE(QFile::exists(game->File("evil.png")));
  // Not even a file with an altered name is written; the picture is simply not cached.
  EXPECT_TRUE(QDir(game->File("temp")).isEmpty());
  EXPECT_TRUE(r->image);
}

// --- Pictures held in the records -------------------------------------------------------------

// A picture with detail: a gradient with a ripple, in the form each writer below takes.
QImage Detailed(int w, int h, bool alpha) {
  // Both sides must be greater than 1, since the gradient divides by w - 1 and h - 1. The alpha
  // varies by column, for example 49 at x = 7, so a lost or forced alpha channel can be noticed.
  QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.setPixel(x, y, qRgba(x * 255 / (w - 1), y * 255 / (h - 1), (x * y) & 0xff, alpha ? (x * 7) & 0xff : 255));
  return img;
}

QByteArray Encoded(const QImage& img, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, format, 90);
  return bytes;
}

// Uncompressed (type 2) or run-length (type 10) TGA of 24 or 32 bits, rows from the bottom.
QByteArray TgaOf(const QImage& img, int bits, bool rle) {
  QByteArray out = TgaHeader(rle ? 10 : 2, bits, img.width(), img.height());
  for (int y = img.height() - 1; y >= 0; --y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      // A header byte of 0 is a raw packet with a count of 0 + 1 pixels. The run-length reader is
      // exercised this way without having to look for equal neighbours.
      if (rle) out.append(char(0));  // a raw packet of one pixel
      out.append(char(qBlue(p))).append(char(qGreen(p))).append(char(qRed(p)));
      if (bits == 32) out.append(char(qAlpha(p)));
    }
  }
  return out;
}

QByteArray Tga8Of(const QImage& img) {
  QByteArray out = TgaHeader(3, 8, img.width(), img.height());
  for (int y = img.height() - 1; y >= 0; --y)
    for (int x = 0; x < img.width(); ++x) out.append(char(qGray(img.pixel(x, y))));
  return out;
}

// What the overlay shows of a picture: the levelshot texture's pixels as GL holds them.
plat::ImageRef Shown(const TexturePtr& texture) { return texture ? render_testing::TextureImage(*texture) : nullptr; }

// A picture as a texture holds it: in RGBA8888, stretched to sides that are powers of two.
plat::ImageRef AsTexture(const plat::Image& image) {
  // Rounds each side up to the next power of two: 160 x 120 becomes 256 x 128. An image whose
  // sides already fit is only converted.
  int w = 1, h = 1;
  while (w < image.Width()) w *= 2;
  while (h < image.Height()) h *= 2;
  const plat::ImageRef rgba = image.Convert(plat::PF_RGBA8888);
  return rgba && (w != rgba->Width() || h != rgba->Height()) ? rgba->Resize(w, h) : rgba;
}

// Exact equality, unlike Near. Only the bytes that hold pixels are compared in each row, so
// padding behind them could not cause a difference.
bool SamePixels(const plat::Image& a, const plat::Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.Format() != b.Format()) return false;
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.Row(y), b.Row(y), std::size_t(a.Width()) * plat::BytesPerPixel(a.Format())) != 0) return false;
  return true;
}

TEST_F(SelectionTest, PicturesShownFromTheRecordsMemoryAreThePixelsFoundInTheArchive) {
  const QImage picture = Detailed(160, 120, false), withAlpha = Detailed(160, 120, true);
  struct Row {
    const char* label;
    const char* entry;
    QByteArray file;
    bool grey;  // read by the 8-bit greyscale reader
  };
  // The png under a .tga name shows that the decoder goes by the content and not by the ending.
  const Row rows[] = {
      {"jpeg", ".jpg", Encoded(picture, "JPG"), false},
      {"24-bit tga", ".tga", TgaOf(picture, 24, false), false},
      {"32-bit tga with alpha", ".tga", TgaOf(withAlpha, 32, false), false},
      {"run-length tga", ".tga", TgaOf(picture, 24, true), false},
      {"png with alpha under a .tga name", ".tga", Encoded(withAlpha, "PNG"), false},
      {"8-bit grey tga", ".tga", Tga8Of(picture), true},
  };
  WriteArchive("other.pk3", {{"levelshots/other.jpg", Jpg(kGreen)}});
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MapList.Clear();
    const QString name = QStringLiteral("held%1").arg(n++);
    WriteArchive(name + ".pk3",
                 {{"levelshots/" + name + row.entry, row.file}, {"levelshots/" + name + "_cc.jpg", Jpg(kRed)}});
    auto r = Record("maps", name + ".pk3", 0);
    auto other = Record("maps", "other.pk3", 1);

    // What the selection showed before pictures were held compressed: the opaque copy of the
    // image as decoded from the archive's bytes.
    plat::ImageRef decoded;
    // The test decodes the file with the same reader the row calls for, so the comparison covers
    // holding and showing, not the decoders.
    if (row.grey) {
      const auto stream = plat::MemoryStream(row.file);
      decoded = LoadTGA8(*stream);
    } else {
      decoded = plat::LoadImageData(row.file);
    }
    ASSERT_TRUE(decoded);
    // Opaque first, then scaled, so that alpha plays no part in the stretched pixels.
    const plat::ImageRef expected = AsTexture(*ForceOpaque(decoded));

    SelectMap(0);
    const plat::ImageRef first = Shown(Selection.LevelshotTexture);
    ASSERT_TRUE(first);
    EXPECT_TRUE(SamePixels(*first, *expected)) << "shown when found";
    ASSERT_TRUE(Selection.SelectedMap.image);
    // The selected map keeps the picture as decoded, including its alpha; only the texture is made
    // opaque.
    EXPECT_TRUE(SamePixels(*Selection.SelectedMap.image, *decoded)) << "the selected map's picture as found";

    // Moving to another map and deleting the archive leaves the compressed picture in the record
    // as the source when the first map is selected again.
    SelectMap(1);
    ASSERT_TRUE(QFile::remove(game->File("maps/" + name + ".pk3")));
    catalogue_testing::ClearLog();
    SelectMap(0);
    EXPECT_FALSE(LogHas("Warning! No Levelshot found: " + name)) << "the archive is not read again";
    const plat::ImageRef again = Shown(Selection.LevelshotTexture);
    ASSERT_TRUE(again);
    EXPECT_TRUE(SamePixels(*again, *expected)) << "shown from the record's memory";
    // A picture with an alpha channel of its own keeps it (an RGBA PNG); every other is opaque.
    if (decoded->Format() != plat::PF_RGBA8888) {
      EXPECT_EQ(again->ReadPixel(7, 5) >> 24, 0xffu);
    }

    // Held small: the file's own bytes or packed pixels, well below the decoded picture.
    const qsizetype rgba = qsizetype(decoded->Width()) * decoded->Height() * 4;
    // For 160 x 120 pixels the decoded size is 76,800 bytes, so the record may hold 38,400 at
    // most.
    EXPECT_LE(r->image.HeldBytes() * 2, rgba);
    EXPECT_FALSE(r->image.Shared());
  }
}

// Resident memory of the process in bytes.
qint64 ResidentBytes() {
  // The second number in statm counts resident pages; it is multiplied by an assumed page size of
  // 4096. If the file cannot be read the result is 0.
  std::ifstream statm("/proc/self/statm");
  qint64 pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

TEST_F(SelectionTest, PicturesBeyondTheBoundOrCutShortGiveThePlaceholder) {
  // Archives of a few kilobytes whose pictures promise 16384 x 4096 pixels, pictures a pixel
  // wider than 4096, and a JPEG cut inside its scan data that still ends with an end marker.
  const auto sides = [](QByteArray tga, int w, int h) {
    // Takes the file by value and rewrites only the size in its header, so the header no longer
    // fits the data that follows.
    tga[12] = char(w), tga[13] = char(w >> 8), tga[14] = char(h), tga[15] = char(h >> 8);
    return tga;
  };
  QByteArray hugeRuns = TgaHeader(10, 24, 16384, 4096);
  // The byte 0xff starts a run of 128 equal pixels. 524,288 such packets of 4 bytes make 2 MiB,
  // standing for 192 MiB of 24-bit pixels.
  for (int i = 0; i < 16384 * 4096 / 128; ++i) hugeRuns.append("\xff\x10\x20\x30", 4);
  QByteArray hugeJpeg = Encoded(Detailed(64, 64, false), "JPG");
  const qsizetype sof = hugeJpeg.indexOf("\xff\xc0");
  ASSERT_GT(sof, 0);
  // Behind the frame marker and its length and precision bytes come height and width, high byte
  // first: 0x1000 is 4096 and 0x4000 is 16384. The scan data is still that of a 64 x 64 picture.
  hugeJpeg[sof + 5] = char(0x10), hugeJpeg[sof + 6] = 0, hugeJpeg[sof + 7] = char(0x40), hugeJpeg[sof + 8] = 0;
  const QByteArray whole = Encoded(Detailed(64, 64, false), "JPG");
  // Keeps about 60 bytes from the start of the last scan and adds an end marker, so the file looks
  // finished although most of its scan data is gone.
  const QByteArray cut = whole.left(whole.lastIndexOf("\xff\xda") + 60) + QByteArray("\xff\xd9", 2);
  QByteArray wideRuns = TgaHeader(10, 24, 4097, 1);
  for (int i = 0; i < 4097 / 128 + 1; ++i) {
    // 4097 pixels take 32 full packets of 128 and one of a single pixel, whose header byte is
    // 0x80.
    const int count = std::min(128, 4097 - 128 * i);
    if (count > 0) wideRuns.append(char(0x80 | (count - 1))).append("\x10\x20\x30", 3);
  }
  struct Row {
    const char* label;
    const char* entry;
    QByteArray file;
  };
  const Row rows[] = {
      {"run-length tga of 16384 x 4096", ".tga", hugeRuns},
      {"jpeg header of 16384 x 4096", ".jpg", hugeJpeg},
      {"8-bit grey tga of 4097 x 4", ".tga", sides(Tga8(0), 4097, 4) + QByteArray(4097 * 4, char(90))},
      {"run-length tga of 4097 x 1", ".tga", wideRuns},
      {"jpeg cut short before its end marker", ".jpg", cut},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MapList.Clear();
    catalogue_testing::ClearLog();
    const QString name = QStringLiteral("bomb%1").arg(n++);
    WriteArchive(name + ".pk3",
                 {{"levelshots/" + name + row.entry, row.file}, {"levelshots/" + name + "_cc" + row.entry, row.file}});
    // Makes sure the archive itself is small, so the file size gives no hint of the picture's
    // size.
    EXPECT_LT(QFileInfo(game->File("maps/" + name + ".pk3")).size(), 64 * 1024);
    auto r = Record("maps", name + ".pk3");
    const qint64 before = ResidentBytes();
    QElapsedTimer timer;
    timer.start();
    SelectMap(0);
    // Generous: decoding such a picture took seconds and gigabytes.
    EXPECT_LT(timer.elapsed(), 3000);
    // At most 200 MiB more than before. One picture of 16384 x 4096 in RGBA would take 256 MiB.
    EXPECT_LT(ResidentBytes() - before, qint64(200) << 20);
    EXPECT_TRUE(LogHas("Warning! No Levelshot found: " + name));
    EXPECT_TRUE(LogHas("Warning! No Commandmap found: " + name));
    EXPECT_EQ(r->image.Shared(), Media.NopicPixmap);
    EXPECT_EQ(r->commandmap.Shared(), Media.NopicPixmap);
    EXPECT_TRUE(QDir(game->File("temp")).entryList({name + "*"}).isEmpty()) << "nothing written to the cache";
  }
  // Exactly 4096 pixels wide is still a picture.
  MapList.Clear();
  // 64 packets of 128 pixels fill two rows of 4096. The bytes 10 20 d0 are blue, green and red, so
  // the pixel reads d02010; the last column is checked to show that the full width arrived.
  QByteArray atBound = TgaHeader(10, 24, 4096, 2);
  for (int i = 0; i < 2 * 4096 / 128; ++i) atBound.append("\xff\x10\x20\xd0", 4);
  WriteArchive("edge.pk3", {{"levelshots/edge.tga", atBound}});
  auto r = Record("maps", "edge.pk3");
  SelectMap(0);
  EXPECT_TRUE(Near(Pixel(r->image, 4095, 1), 0xffd02010));
  EXPECT_TRUE(QFile::exists(game->File("temp/edge.png")));
}

// A grey picture written progressive, its last scan then repeated: libjpeg decodes every
// copy again (a thousand of them took 16 s for this picture).
QByteArray ProgressiveGreyWithRepeatedScan(int side, int repeats) {
  QImage grey(side, side, QImage::Format_Grayscale8);
  grey.fill(128);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPG");
  writer.setProgressiveScanWrite(true);
  writer.write(grey);
  const qsizetype last = bytes.lastIndexOf("\xff\xda");
  // From the marker of the last scan up to, but not including, the two-byte end marker.
  const QByteArray scan = bytes.mid(last, bytes.size() - 2 - last);
  // The end marker is taken off so that the copies follow the real scan directly, and is put back
  // after them. With 0 repeats the file comes out unchanged.
  bytes.chop(2);
  for (int i = 0; i < repeats; ++i) bytes += scan;
  return bytes + QByteArray("\xff\xd9", 2);
}

TEST_F(SelectionTest, PicturesThatRepeatTheirScansGiveThePlaceholder) {
  struct Row {
    const char* label;
    int repeats;
  };
  const Row rows[] = {{"4096 x 4096 grey, progressive", 0},
                      {"the same, last scan repeated 1,000 times", 1000},
                      {"the same, last scan repeated 10,000 times", 10000}};
  // Set by the row without repeats, which must stay first because the limits of the other rows are
  // worked out from it.
  qint64 plainMs = 0;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MapList.Clear();
    catalogue_testing::ClearLog();
    const QString name = QStringLiteral("scans%1").arg(n++);
    const QByteArray file = ProgressiveGreyWithRepeatedScan(4096, row.repeats);
    WriteArchive(name + ".pk3", {{"levelshots/" + name + ".jpg", file}, {"levelshots/" + name + "_cc.jpg", file}});
    auto r = Record("maps", name + ".pk3", 0);
    // Has no archive; it is only there to be selected in between, so that the later selection of
    // index 0 is a real change.
    Record("maps", "other.pk3", 1);
    QElapsedTimer timer;
    timer.start();
    SelectMap(0);
    const qint64 ms = timer.elapsed();
    std::printf("%s: %lld bytes, %lld in the archive, selected in %lld ms\n", row.label, qlonglong(file.size()),
                qlonglong(QFileInfo(game->File("maps/" + name + ".pk3")).size()), qlonglong(ms));
    if (row.repeats == 0) {
      plainMs = ms;
      EXPECT_FALSE(LogHas("Warning! No Levelshot found: " + name));
      ASSERT_TRUE(Selection.SelectedMap.image);
      EXPECT_EQ(Selection.SelectedMap.image->Width(), 4096);
      // The fill value 128 is 0x80. A flat grey survives the JPEG almost exactly, so a tolerance
      // of 2 is enough.
      EXPECT_TRUE(Near(Selection.SelectedMap.image->ReadPixel(2048, 2048), 0xff808080, 2));
      continue;
    }
    // Generous: refused at once, the selection costs no more than that of the picture itself.
    EXPECT_LT(ms, std::max<qint64>(3000, 2 * plainMs));
    EXPECT_TRUE(LogHas("Warning! No Levelshot found: " + name));
    EXPECT_TRUE(LogHas("Warning! No Commandmap found: " + name));
    EXPECT_EQ(r->image.Shared(), Media.NopicPixmap);
    EXPECT_EQ(r->commandmap.Shared(), Media.NopicPixmap);
    EXPECT_EQ(Selection.SelectedMap.image, Media.NopicPixmap);
    // The record keeps the placeholder, not the file: a later selection decodes nothing.
    SelectMap(1);
    catalogue_testing::ClearLog();
    timer.restart();
    SelectMap(0);
    EXPECT_LT(timer.elapsed(), std::max<qint64>(3000, 2 * plainMs));
    // No second warning means that the picture was not searched for again.
    EXPECT_FALSE(LogHas("Warning! No Levelshot found: " + name));
    EXPECT_EQ(Selection.SelectedMap.image, Media.NopicPixmap);
  }
}

TEST_F(SelectionTest, MapsWithoutPicturesShareOnePlaceholderAndWriteNoCopy) {
  // The texture shows an opaque copy of the placeholder, while the record and SelectedMap refer to
  // the original. That is why pixels are compared for the one and pointers for the others.
  const plat::ImageRef expected = ForceOpaque(Media.NopicPixmap);
  for (int i = 0; i < 3; ++i) {
    WriteArchive(QStringLiteral("bare%1.pk3").arg(i), {{"maps/bare.bsp", Bsp()}});
    Record("maps", QStringLiteral("bare%1.pk3").arg(i), i);
  }
  for (int i = 0; i < 3; ++i) {
    catalogue_testing::ClearLog();
    SelectMap(i);
    const QString name = QStringLiteral("bare%1").arg(i);
    EXPECT_TRUE(LogHas("Warning! No Levelshot found: " + name));
    EXPECT_TRUE(LogHas("Warning! No Commandmap found: " + name));
    EXPECT_EQ(Selection.SelectedMap.image, Media.NopicPixmap);
    EXPECT_EQ(Selection.SelectedMap.commandmap, Media.NopicPixmap);
    const plat::ImageRef shown = Shown(Selection.LevelshotTexture);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(SamePixels(*shown, *expected));
    EXPECT_TRUE(SamePixels(*Shown(Selection.CommandmapTexture), *expected));
  }
  for (const auto& record : MapList.Records()) {
    EXPECT_EQ(record->image.Shared(), Media.NopicPixmap) << "the one placeholder, not a copy";
    EXPECT_EQ(record->commandmap.Shared(), Media.NopicPixmap);
    // A shared image does not count as held by the record, so many maps without pictures cost no
    // memory for them.
    EXPECT_EQ(record->image.HeldBytes(), 0);
  }
  EXPECT_TRUE(QDir(game->File("temp")).isEmpty());
  // The record remembers the placeholder: a second selection looks nothing up.
  catalogue_testing::ClearLog();
  SelectMap(1);
  EXPECT_FALSE(LogHas("Warning! No Levelshot found: bare1"));
}

}  // namespace
