#pragma once
// The virtual overlay screen (1536 x 1024 units over the whole canvas) and the 2D pass.
namespace plat {
class Sprite;
}

// Puts an overlay sprite (a child of the overlay node) so that it covers the virtual box
// (x, y, w, h), shifted by (dx, dy, dz) and enlarged by s about the box's centre. Returns 0.
int PlaceSprite(plat::Sprite* sprite, int x, int y, int w, int h, float dx, float dy, float dz, float s);

// [GL] Brackets the 2D drawing of a frame over the rendered scene: canvas pixels, origin top
// left, y down, face culling off. Exactly one End2D follows every Begin2D in the same frame.
int Begin2D();
int End2D();
