/*
 * Draws and presents a loader frame outside RenderFrame, borrowing the preview tile's sprite and
 * leaving alpha blending on for later drawing.
 */
#include "preview/loader.h"

#include "platform/gui/window.h"
#include "preview/preview_state.h"

int PreviewLoaderFrame() {
  if (PreviewInteraction.LoaderActive == 0) return 0;
  if (PreviewScene.PreviewTileSprite)
    PreviewScene.PreviewTileSprite->SetTexture(PreviewMedia.LoaderTexture, PreviewInteraction.LoaderFrameIndex);
  PreviewInteraction.LoaderFrameIndex = (PreviewInteraction.LoaderFrameIndex + 1) % 12;
  // Meshes still being built are never drawn.
  for (plat::Mesh* mesh : {Selection.PreviewSolid, Selection.PreviewColoured, Selection.PreviewMarkers}) {
    // They stay hidden until RenderFrame shows the ones its render mode needs.
    if (mesh) mesh->Hide();
  }
  plat::RenderWorld();
  if (Controls.MainCanvas) {
    Controls.MainCanvas->Present(false);
  } else {
    plat::Flip(false);
  }
  plat::gl::Enable(plat::gl::Capability::Blend);
  plat::gl::BlendFuncAlpha();
  return 0;
}

void InstallLoaderFrame() {
  // The hook lets code that knows only base/state.h run the animation.
  LoaderFrameHook = [] { PreviewLoaderFrame(); };
}
