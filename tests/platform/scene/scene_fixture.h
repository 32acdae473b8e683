#pragma once
// Shared set-up of the scene kit's rendering tests: a real canvas, the renderer started on
// it, the overlay camera arrangement, and clean-up of whatever a test created.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/scene/scene.h"
#include "tests/platform/scene/gl_canvas.h"

namespace render_testing {

class SceneFixture : public ::testing::Test {
 protected:
  void Open(int w, int h) {
    canvas_ = std::make_unique<GlCanvas>(w, h);
    ASSERT_TRUE(canvas_->Ok()) << "no OpenGL context (run under xvfb-run)";
    plat::SetGraphicsSize(w, h);
    plat::ClearTextureFilters();
    ASSERT_TRUE(plat::InitRenderer());
  }

  void TearDown() override {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) plat::FreeEntity(*it);
    owned_.clear();
    if (canvas_ && canvas_->Ok()) {
      for (const auto& t : std::vector<plat::TextureRef>(plat::LoadedTextures())) plat::FreeTexture(t);
      plat::SwitchTo2D();  // drops the saved 2D copy of this context
    }
    plat::SetWireframe(false);
    plat::ClearTextureFilters();
    canvas_.reset();
  }

  template <class T>
  T* Own(T* e) {
    owned_.push_back(e);
    return e;
  }

  // The overlay arrangement: a camera at the origin looking along +z over the whole canvas,
  // range 1 to twice the width, and a pivot riding on it that parents the sprites.
  void OverlayCamera() {
    camera_ = Own(plat::CreateCamera());
    camera_->SetRange(1, 2.f * plat::KitWidth());
    overlay_ = plat::CreatePivot();
    overlay_->SetParent(camera_, true);
  }

  // Places a sprite so that it covers a box of the 1536 x 1024 virtual screen.
  static void Place(plat::Sprite* s, int x, int y, int w, int h, float scale = 1) {
    const float fx = 1536.f / float(plat::KitWidth()), fy = 1024.f / float(plat::KitHeight());
    const int W = int(double(plat::KitWidth()) * double(fx)), H = int(double(plat::KitHeight()) * double(fy));
    s->SetPosition(float(x + w / 2.0 - W / 2.0), float(H / 2.0 - y - h / 2.0 + 1), float(W / 2.0));
    s->SetSpriteScale(w / 2.f * scale, h / 2.f * scale);
  }

  plat::Sprite* ColourSprite(int r, int g, int b, int order = 0) {
    plat::Sprite* s = plat::CreateSprite(overlay_);
    s->SetColour(float(r), float(g), float(b));
    s->SetFx(plat::FX_FULLBRIGHT);
    s->SetOrder(order);
    return s;
  }

  QImage Frame() {
    plat::RenderWorld();
    return canvas_->ReadBack();
  }

  std::unique_ptr<GlCanvas> canvas_;
  std::vector<plat::Entity*> owned_;
  plat::Camera* camera_ = nullptr;
  plat::Pivot* overlay_ = nullptr;
};

}  // namespace render_testing
