#pragma once
// The command script of a launch, from names and numbers alone: no file system, no state.
#include <QString>
#include <QStringList>
#include <optional>

// What a launch starts.
struct LaunchPlan {
  QString archiveFile;  // the selected archive's file name, as the selection gives it
  QString mapName;      // archiveFile without ".pk3"
  QString folder;       // the archive folder, '\' separators, no '\' at the end
  bool standard = false;
  QStringList archives;  // the files of the folder that the copy places into etmain
  int width = 0;
  int height = 0;
  int fullscreen = 0;
  int bots = 0;
};

struct LaunchScript {
  QString copyLine;
  QString gameLine;
  QString removalLine;
  QString text;  // what Brakmoor.cmd holds: the game line alone, or the chain of all three
};

// Why a name of the plan could not reach copy, del and the game unchanged, as the end of
// a sentence; none when every name can.
std::optional<QString> CheckLaunchNames(const LaunchPlan& plan);

LaunchScript BuildLaunchScript(const LaunchPlan& plan);
