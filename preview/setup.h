#pragma once
// Start-up of the preview view, run once each, in this order, after the main window and its
// canvas exist. [GL] Both need MainCanvas; Setup3D makes its context current.

// The scene kit on MainCanvas, the camera, light, scene nodes, overlay sprites and preview
// texture, the overlay scales, the splash frames, the start sound and the start-up log line.
// Installs the loader animation. Returns 0.
int Setup3D();
// The embedded sounds, fonts, images, textures, list icons, bot pictures and the 20 category
// icon sprites; ends by rendering two frames. Returns 0.
int LoadResources();
