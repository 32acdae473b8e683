#include "launch/cache.h"

#include <QDir>
#include <QFile>

#include "tests/launch/tools_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::TempFolder;

class CacheTest : public tools_testing::ToolsFixture {};

TEST_F(CacheTest, DeletesTheFilesAndLeavesSubfolders) {
  TempFolder game(true);
  game.Write("temp/oasis.arena", "arena");
  game.Write("temp/oasis.png", "png");
  game.Write("temp/keep/inner.png", "inside a subfolder");
  game.Write("elsewhere.png", "outside the cache");

  ClearCache();

  EXPECT_EQ(QDir(game.File("temp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
  EXPECT_EQ(game.Read("temp/keep/inner.png"), "inside a subfolder");
  EXPECT_TRUE(QFile::exists(game.File("elsewhere.png")));
  QStringList lines = LogLines();
  lines.sort();
  EXPECT_EQ(lines, (QStringList{"temp/oasis.arena has been deleted from cache folder",
                                "temp/oasis.png has been deleted from cache folder"}));
}

TEST_F(CacheTest, AMissingFolderDoesNothing) {
  TempFolder game(true);
  ClearCache();
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_FALSE(QFile::exists(game.File("temp")));
}

}  // namespace
