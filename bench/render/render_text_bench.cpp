// A screenful of overlay text: 64 lines of 150 characters on a 1536 x 1024 canvas.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/draw2d/draw2d.h"
#include "tests/platform/scene/gl_canvas.h"

namespace {

void BM_ScreenOfText(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; each
  // call sets up its own canvas and font outside the timed loop.
  render_testing::GlCanvas canvas(1536, 1024);
  if (!canvas.Ok()) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
  auto font = plat::LoadImageFont(RENDER_BENCH_FONT, 16, plat::FONT_SMOOTH);
  if (!font) return state.SkipWithError("font missing");
  plat::gl::MatrixModeProjection();
  plat::gl::LoadIdentity();
  // One unit is one pixel, with y growing downwards from the top edge, so line y starts at y times
  // the font height.
  plat::gl::Ortho(0, 1536, 1024, 0, -1, 1);
  plat::gl::MatrixModeModelView();
  plat::gl::LoadIdentity();
  plat::SetImageFont(font);
  plat::SetBlend(plat::Blend2D::Alpha);
  QString line;
  for (int i = 0; line.size() < 150; ++i) line += QString("Map %1 briefing: Allies must escort the tank. ").arg(i);
  line.truncate(150);
  // Whole lines only: a height of 16 gives 64 lines, a height of 19 gives 53.
  const int lines = 1024 / font->Height();
  long glyphs = 0;
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int y = 0; y < lines; ++y) plat::DrawText(line, 0, float(y * font->Height()));
    glFinish();
    // Counts characters, spaces included: 64 lines of 150 make 9600 per iteration.
    glyphs += long(lines) * line.size();
  }
  state.counters["glyphs/s"] = benchmark::Counter(double(glyphs), benchmark::Counter::kIsRate);
  state.counters["lines"] = lines;
}

BENCHMARK(BM_ScreenOfText)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
