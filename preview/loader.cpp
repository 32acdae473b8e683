/*
 * Advances the loader animation by one frame per call, rendering and presenting at once because
 * the long work that calls it does not return to the normal frame loop meanwhile. The preview
 * meshes stay hidden afterwards.
 */
#include "preview/loader.h"

#include "platform/gui/window.h"
#include "preview/preview_state.h"

int PreviewLoaderFrame() {
  if (LoaderActive == 0) return 0;
  if (PreviewTileSprite) PreviewTileSprite->SetTexture(LoaderTexture, LoaderFrameIndex);
  // Frame 11 is followed by frame 0.
  LoaderFrameIndex = (LoaderFrameIndex + 1) % 12;
  // Meshes still being built are never drawn.
  for (plat::Mesh* mesh : {PreviewSolid, PreviewColoured, PreviewMarkers}) {
    if (mesh) mesh->Hide();
  }
  plat::RenderWorld();
  if (MainCanvas) {
    MainCanvas->Present(false);
  } else {
    plat::Flip(false);
  }
  // Leaves alpha blending on for whatever is drawn after the presented frame.
  plat::gl::Enable(plat::gl::Capability::Blend);
  plat::gl::BlendFuncAlpha();
  return 0;
}

void InstallLoaderFrame() {
  LoaderFrameHook = [] { PreviewLoaderFrame(); };
}
