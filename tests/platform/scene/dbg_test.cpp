/*
 * Draws a red and a blue quad side by side from one surface and prints the GL error state, the
 * stored vertices and triangles, and samples of the middle pixel row. It makes no checks of its
 * own; the output is there to be read.
 */
#include "tests/platform/scene/scene_fixture.h"
#include <cstdio>
using namespace render_testing;
TEST_F(SceneFixture, Dbg) {
  Open(256, 256);
  printf("err after open %x\n", glGetError());
  camera_ = Own(plat::CreateCamera());
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  m->SetPosition(0, 0, 10);
  plat::Surface* s = m->CreateSurface();
  auto quad = [&](float x0, float x1, int r, int g, int b) {
    const int a = s->AddVertex(x0, -5, 0), bb = s->AddVertex(x0, 5, 0), c = s->AddVertex(x1, 5, 0),
              d = s->AddVertex(x1, -5, 0);
    for (int v : {a, bb, c, d}) s->SetVertexColour(v, float(r), float(g), float(b), 1);
    s->AddTriangle(a, bb, c);
    s->AddTriangle(a, c, d);
  };
  quad(-5, 0, 255, 0, 0);
  quad(0, 5, 0, 0, 255);
  for (int i=0;i<8;i++) printf("v%d %f %f %f\n", i, s->VertexCoords(i).x, s->VertexBlue(i), s->VertexAlpha(i));
  for (int t=0;t<4;t++) printf("t%d %d %d %d\n", t, s->TriangleVertex(t,0), s->TriangleVertex(t,1), s->TriangleVertex(t,2));
  QImage img = Frame();
  // Reading the error also clears it, so one printed after Open is not reported again here.
  printf("err after frame %x\n", glGetError());
  Screenshot(img, "dbg");
  for (int x=0;x<256;x+=16) printf("%06x ", Rgb(img,x,128)); printf("\n");
}
