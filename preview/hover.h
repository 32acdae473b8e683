#pragma once
// The overlay elements that react to the pointer in the 2D pass of a frame, in this order:
// the launch target, the command-map tile, the preview tile (then the category icons). The
// first one hovered in a frame takes the pointer and its clicks (HoverClaimed).

// The pulsing target on the campaign map at the selected map's pin; a click launches the game.
void TargetMarker();
// The command-map tile, enlarged over the campaign map while the pointer is on it.
void CommandMapHover();
// The preview tile: a click enlarges the preview to the whole canvas, the next click anywhere
// returns it; a right click while enlarged cycles the render mode.
void PreviewHover();
