#pragma once
// The 20 category icons on the side panel: lit for the selected map's categories, green and
// wobbling for the filter's, green and pulsing under the pointer with the category's name
// below the grid. A left click switches the category in the list filter, with Ctrl held it
// switches the selected map's category and writes its catalogue row; a right click clears
// the filter.
namespace plat {
class Sprite;
}

// The test and highlight of one icon: 1 when the pointer is inside the square of half side
// halfSize virtual pixels around the icon's centre. category is 1 to 20.
int CategoryIconHover(plat::Sprite* sprite, int category, int halfSize);
// Once per frame in the 2D pass, after the preview tile.
void CategoryPanel();
// Writes the selected map's catalogue row (update, or insert when it has none) with its
// categories and the bot count chosen now; logs the result naming editedCategory.
void WriteSelectedMapRow(int editedCategory);
