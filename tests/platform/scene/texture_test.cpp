// Textures of the scene kit: filters, mipmap levels, the reuse test, scale and offset, and
// the copy of the back buffer.
#include "tests/platform/scene/scene_fixture.h"

namespace {
using namespace render_testing;
}  // namespace
