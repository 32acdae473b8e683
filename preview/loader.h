#pragma once
// The loader animation: one of 12 frames on the preview tile, drawn and presented at once from
// inside long work (scan, parsing, mesh assembly) while LoaderActive is 1. The long loops
// call LoaderFrame() of base/state.h, which reaches PreviewLoaderFrame once Setup3D has
// installed it.
#include "base/state.h"

// [GL] Draws and presents the next loader frame; does nothing while the loader is off. Returns 0.
int PreviewLoaderFrame();
// Makes LoaderFrame() reach PreviewLoaderFrame.
void InstallLoaderFrame();
