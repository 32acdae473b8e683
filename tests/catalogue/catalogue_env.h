#pragma once
// The world the catalogue tests run in: a temporary game folder as the current directory,
// a real main window with its log area, map list and bot-count controls, fresh shared
// state, scripted keys and exits caught.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace catalogue_testing {

// The shared and the catalogue's state back to their start values, then this world's own
// zip reader, download host and bot index (the window stays).
void FreshState();

// Builds the window and controls once per process and clears their contents.
void EnsureWindow();
// The log area's lines (the log's own line breaks split them).
QStringList LogLines();
void ClearLog();
bool LogHas(const QString& line);
int LogCount(const QString& line);

// The text of one arena file with the given values.
QByteArray ArenaText(const QString& longname, const QString& briefing = "A briefing", int x = 100, int y = 200,
                     int timelimit = 20);

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes maps/<relative> as a zip with the entries.
  void WriteArchive(const QString& relative, const std::vector<testing_support::ZipEntry>& entries);
  // A map archive with its arena member.
  void WriteMap(const QString& relative, const QString& mapname, const QByteArray& arena);
  // A catalogue file Brakmoor.db made with the statements (through SQLite itself).
  void WriteCatalogue(const QStringList& statements, const QString& file = "Brakmoor.db");

  std::unique_ptr<testing_support::TempFolder> game;
  int loaderFrames = 0;
};

}  // namespace catalogue_testing
