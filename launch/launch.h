#pragma once
#include "base/state.h"

// Starts the selected map in the game: writes the command script Brakmoor.cmd into the
// current folder and starts it through the configured command interpreter. Refuses, with
// a notify dialog, while the game it started last still runs, before any map is selected,
// and when a name could not be passed to the interpreter or the game unchanged.
void LaunchGame();

// The channel of the latest launch voice; none before the first launch.
extern ChannelPtr VoiceChannel;
