#pragma once
// The program's entry and everything that runs once before the event loop.

// Runs Main once; a second call returns 0 at once.
int ProgramEntry();
// Registers the media, starts the platform services, creates the shared state, builds the
// window and runs the other start-up operations, then the event loop. It returns only when
// it has run before.
void Main();

// The start-up steps before the event loop, in their order (Main without its loop).
void StartUp();
// Registers the embedded files under their names, in the order of the table.
void RegisterEmbeddedMedia();
// Creates the shared module state with its start values, for a desktop of the given size.
void CreateModuleState(int desktopWidth, int desktopHeight);

// trunc(desktop width / 1.6), the 1.6 held in single precision.
int DefaultViewWidth(int desktopWidth);
// trunc(view width / 1.5 + 128).
int DefaultViewHeight(int viewWidth);

extern const char kApplicationTitle[];
