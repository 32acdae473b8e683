#pragma once
#include "base/state.h"

enum class LaunchOutcome {
  Started,           // the script runs
  GameRunning,       // the game of the last launch still runs
  NoMap,             // no map is selected
  Refused,           // a name or a file in etmain stands in the way; the dialog says which
  ScriptNotWritten,  // Brakmoor.cmd could not be written
  NotStarted,        // the command interpreter could not be started
};

// Starts the selected map in the game: writes the command script Brakmoor.cmd into the
// current folder and starts it through the configured command interpreter. Every outcome
// but Started is reported to the user by a dialog or a log line.
LaunchOutcome StartSelectedMap();
// StartSelectedMap for the event loop, which has no use for the outcome.
void LaunchGame();

// The channel of the latest launch voice; none before the first launch.
extern ChannelPtr VoiceChannel;
