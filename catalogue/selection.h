#pragma once

// Makes the map listed at `index` (0-based, -1 for none) the selected map: its catalogue
// row, levelshot and command map, a new preview from its .bsp, the selected-map state, the
// bot-count controls and the overlay images. Returns 0.
int SelectMap(int index);
