#pragma once
// State shared by the scene kit's own files.
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace plat::scene_internal {

struct KitState {
  int width = 0, height = 0, antiAlias = 0;
  bool ready = false;
  bool wireframe = false;
  float ambient[3] = {127 / 255.f, 127 / 255.f, 127 / 255.f};
  bool saved2D = false;
  bool colourMatrix = false;  // ARB_imaging's colour matrix exists on this context
  // The outline pass's fragment program on this context (0: none, outlines through the
  // polygon mode), and the place of its blend counts.
  bool outlineTried = false;
  unsigned outlineProgram = 0;
  int outlineBlends = -1;
  // What the second render of RenderWorldFilledThenOutlined drew before its translucent
  // meshes: the depth over the viewport as a texture of that size, and the place of the
  // viewport (left, bottom, 1 / width, 1 / height) in the outline program.
  unsigned drawnDepth = 0;
  int drawnWidth = 0, drawnHeight = 0;
  int outlineDrawnArea = -1;
  std::vector<Entity*> roots;    // entities without a parent, in creation order
  std::vector<Entity*> cameras;  // in creation order
  std::vector<Entity*> lights;
};
KitState& Kit();

// True when a GL context is current on this thread (GL calls are safe).
bool ContextCurrent();

scene_math::M4 WorldOf(const Entity& e);
scene_math::M4 ToM4(const std::array<double, 16>& a);

bool HasTextureFilter(const QString& text, int flags);

// Applies the kit's render state (depth test, culling conventions, lighting model).
void ApplyRenderState();

}  // namespace plat::scene_internal
