// One million triangles through the preview's three render modes into a 512 x 512 viewport:
// coloured and lit, wireframe, and the two-pass translucent ghost with outlines.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/scene/scene.h"
#include "tests/platform/scene/gl_canvas.h"

namespace {

constexpr int kQuadsX = 1000, kQuadsZ = 500;  // 1,000,000 triangles

// Get() fills this once and the three benchmarks share it, including the running orbit angle. A
// null camera means that no OpenGL context could be made, and each benchmark tests for that before
// it touches the rest.
struct Scene {
  std::unique_ptr<render_testing::GlCanvas> canvas;
  plat::Camera* camera = nullptr;
  plat::Pivot* world = nullptr;
  plat::Mesh* solid = nullptr;
  plat::Mesh* coloured = nullptr;
  float angle = 0;
};

// Built as the preview builds its meshes: no shared vertices, a new surface past 65,000
// vertices, the same triangles in both meshes.
Scene& Get() {
  // The scene is built on the first call and never deleted, so its construction stays out of the
  // timed loops and no OpenGL object is destroyed at program exit.
  static Scene* s = [] {
    auto* sc = new Scene;
    sc->canvas = std::make_unique<render_testing::GlCanvas>(1024, 768);
    if (!sc->canvas->Ok()) return sc;
    plat::SetGraphicsSize(1024, 768);
    plat::InitRenderer();
    sc->camera = plat::CreateCamera();
    sc->camera->SetViewport(0, 0, 512, 512);
    plat::Light* light = plat::CreateLight(1);
    light->SetRotation(45, 45, 45);
    plat::SetAmbientLight(80, 96, 128);
    sc->world = plat::CreatePivot();
    sc->solid = plat::CreateMesh(sc->world);
    sc->solid->SetFx(17);
    sc->coloured = plat::CreateMesh(sc->world);
    sc->coloured->SetFx(18);
    plat::Surface* a = sc->solid->CreateSurface();
    plat::Surface* b = sc->coloured->CreateSurface();
    const float step = 8;
    auto height = [](int x, int z) { return float(100 * std::sin(x * 0.05) * std::cos(z * 0.07)); };
    auto corner = [&](plat::Surface* s, int x, int z, bool colour) {
      // With x from 0 to 1000 and a step of 8, cx runs from -500 to 500 and the grid spans -4000
      // to 4000 along x; z spans -2000 to 2000.
      const int cx = x - kQuadsX / 2, cz = z - kQuadsZ / 2;  // the grid centred on the origin
      const int v = s->AddVertex(float(cx) * step, height(x, z), float(cz) * step, 0, 0, 0);
      s->SetVertexNormal(v, 0, 1, 0);
      if (colour) s->SetVertexColour(v, 128, 96, 64, 1);
      return v;
    };
    for (int z = 0; z < kQuadsZ; ++z)
      for (int x = 0; x < kQuadsX; ++x) {
        // Tested before a quad is added, at 6 vertices per quad: a surface closes at 65004
        // vertices, after 10834 quads, which still fits 16-bit indices. Testing a alone is enough
        // because b receives the same vertices.
        if (a->CountVertices() > 65000) {
          a = sc->solid->CreateSurface();
          b = sc->coloured->CreateSurface();
        }
        for (plat::Surface* s : {a, b}) {
          const bool c = s == b;
          // Both triangles repeat the corners (x, z) and (x + 1, z + 1) along their common
          // diagonal, which gives six separate vertices per quad.
          int v[6] = {corner(s, x, z, c), corner(s, x, z + 1, c),     corner(s, x + 1, z + 1, c),
                      corner(s, x, z, c), corner(s, x + 1, z + 1, c), corner(s, x + 1, z, c)};
          s->AddTriangle(v[0], v[1], v[2]);
          s->AddTriangle(v[3], v[4], v[5]);
        }
      }
    return sc;
  }();
  return *s;
}

void Orbit(Scene& s) {
  s.angle += 0.25f;
  const double r = 2400, rad = s.angle * M_PI / 180;
  // The path is an ellipse, 7200 units wide to each side in x and 1800 in z. At angle 0 the camera
  // stands at (0, 2300, 1800).
  s.camera->SetPosition(float(std::sin(-rad) * 1.5 * r * 2), 2300, float(std::cos(rad) * 1.5 * r / 2));
  s.camera->PointAt(*s.world, 0);
  const float d = plat::EntityDistance(*s.camera, *s.world);
  // The range follows the distance, which changes along the ellipse; far divided by near stays at
  // 32.
  s.camera->SetRange(d * 0.125f, d * 4);
}

void Finish(benchmark::State& state) {
  glFinish();
  // The library multiplies this per-iteration count of 1,000,000 by the iterations and divides by
  // the time.
  state.counters["triangles/s"] =
      benchmark::Counter(double(kQuadsX) * kQuadsZ * 2, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ColouredMode(benchmark::State& state) {
  Scene& s = Get();
  if (!s.camera) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
  for (auto _ : state) {
    Orbit(s);
    s.camera->SetClearColour(0, 0, 0);
    // Visibility and alpha are set in every iteration because the meshes are shared and
    // BM_GhostMode leaves the coloured one hidden at alpha 0.1.
    s.coloured->Show();
    s.coloured->SetAlpha(1);
    s.solid->Hide();
    plat::SetWireframe(false);
    plat::RenderWorld();
    // Waits for the GPU, so that the iteration measures the drawing and not just the queueing of
    // commands.
    glFinish();
  }
  Finish(state);
}

void BM_WireframeMode(benchmark::State& state) {
  Scene& s = Get();
  if (!s.camera) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
  for (auto _ : state) {
    Orbit(s);
    s.coloured->Show();
    s.solid->Hide();
    plat::SetWireframe(true);
    plat::RenderWorld();
    glFinish();
  }
  // The wireframe switch is global and would carry over into whichever benchmark runs next.
  plat::SetWireframe(false);
  Finish(state);
}

void BM_GhostMode(benchmark::State& state) {
  Scene& s = Get();
  if (!s.camera) return state.SkipWithError("no OpenGL context (run under xvfb-run)");
  for (auto _ : state) {
    Orbit(s);
    s.coloured->Hide();
    s.coloured->SetAlpha(0.1f);
    s.solid->SetColour(128, 144, 160);
    s.solid->SetBlend(plat::BLEND_ALPHA);
    s.solid->Show();
    s.solid->SetAlpha(0.1f);
    s.camera->SetClearMode(true, false);
    plat::RenderWorldFilledThenOutlined();
    // The camera is shared, so the clear mode used for the ghost passes is put back within the
    // same iteration.
    s.camera->SetClearMode(true, true);
    glFinish();
  }
  plat::SetWireframe(false);
  Finish(state);
}

BENCHMARK(BM_ColouredMode)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_WireframeMode)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_GhostMode)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

BENCHMARK_MAIN();
