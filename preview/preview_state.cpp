/*
 * Holds the single shared instances of the preview's colours and state.
 */
#include "preview/preview_state.h"

const std::array<int, 3> GhostTint{128, 144, 160};
const std::array<int, 3> IconLitColour{255, 255, 255};
const std::array<int, 3> IconActiveColour{0, 255, 0};
const std::array<int, 3> IconDimColour{64, 64, 64};

TPreviewScene PreviewScene;
TPreviewMedia PreviewMedia;
TPreviewInteraction PreviewInteraction;

// Member defaults return too, such as PreviewZoom 1.
void ResetPreviewState() { PreviewInteraction = {}; }
