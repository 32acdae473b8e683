#pragma once
// Start-up of the preview view, run once each, in this order, after the main window and its
// canvas exist. [GL] Both need MainCanvas; Setup3D makes its context current.
#include "base/state.h"

// Starts decoding the embedded media that Setup3D and LoadResources load, on threads of
// their own, while the window is being built; they then take the results in their own order.
// Optional: without it they decode each file when they load it. Needs no window.
void DecodeMediaAhead();

// The scene kit on MainCanvas, the camera, light, scene nodes, overlay sprites and preview
// texture, the overlay scales, the splash frames, the start sound and the start-up log line.
// Installs the loader animation. Returns 0.
int Setup3D();
// The embedded sounds, fonts, images, textures, list icons, bot pictures and the 20 category
// icon sprites; ends by rendering two frames. Returns 0.
int LoadResources();

// [GL] TextureFromPixmap(pixmap, flags), made from the RGBA copy that DecodeMediaAhead made
// of the pixmap when LoadResources has it (until its first frames are rendered) and the flags
// take the image's colours as they are: the same texture without converting again.
TexturePtr TextureFromLoadedPixmap(const ImagePtr& pixmap, int flags);
