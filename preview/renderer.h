#pragma once
// The frame renderer: one complete frame of MainCanvas into the back buffer (the preview pass
// around the selected map, the overlay pass and the 2D pass). [GL] The canvas's context is
// made current by RenderFrame itself; the others run inside it.

// Renders a frame; the caller presents it. Returns 0.
int RenderFrame();
// A frame while the canvas cannot be seen: the frame's keys, orbit step and overlay state as
// RenderFrame has them, without rendering the scene.
void AdvanceUnseenFrame();

// Puts the camera on its orbit around the selected map (viewport, position, aim, range, zoom).
int OrbitCamera();
// Copies the preview corner of the back buffer into the preview tile's texture (not while the
// preview is enlarged).
int CapturePreview();
// The three render modes of the preview pass: 0, 1, and 2 (or any other value).
int RenderColouredMode();
int RenderWireframeMode();
int RenderGhostMode();
// Gives the levelshot and command-map sprites the placeholder image while they have none.
int EnsurePlaceholders();
