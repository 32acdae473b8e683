#pragma once
// The selected map's texts on the overlay: title, red rule, archive file name, word-wrapped
// briefing and the large translucent time limit. [GL] Inside the 2D pass; leaves TextFont
// current, alpha 1 and scale 1.
void DrawOverlayTexts();
