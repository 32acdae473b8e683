// One frame of the preview view for a map of 300,000 triangles, in each render mode, on the
// canvas of a 1920-pixel desktop (1199 x 799): what a 60 Hz paint costs.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "geometry/bsp.h"
#include "preview/renderer.h"
#include "tests/preview/preview_scene.h"

namespace {

constexpr int kTriangles = 300000;

bool Ready() {
  static const bool ready = [] {
    if (!preview_testing::OpenPreviewCanvas()) return false;
    preview_testing::BuildGridPreview(12000, 9000, kTriangles);
    Selection.SelectedMap.title = QStringLiteral("Benchmark Map");
    Selection.SelectedMap.archiveFile = QStringLiteral("benchmark.pk3");
    Selection.SelectedMap.briefing =
        QStringLiteral("A rolling landscape of three hundred thousand triangles.\nNothing else.");
    Selection.SelectedMap.timelimitText = QStringLiteral("20");
    Selection.SelectedMap.x = 400;
    Selection.SelectedMap.y = 400;
    Settings.Rotation = 1;
    return true;
  }();
  return ready;
}

// The frame as the paint handling renders it; glFinish so that the software renderer's work
// is counted, not just queued.
void BM_RenderFrame(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no OpenGL canvas (run under xvfb-run)");
    return;
  }
  Settings.CameraMode = int(state.range(0));
  PreviewInteraction.PreviewEnlarged = int(state.range(1));
  RenderFrame();  // warm: vertex buffers uploaded
  preview_testing::FinishGl();
  for (auto _ : state) {
    RenderFrame();
    preview_testing::FinishGl();
  }
  state.counters["triangles"] = double(Selection.CurrentBSP ? Selection.CurrentBSP->BSP_Tris : 0);
  PreviewInteraction.PreviewEnlarged = 0;
}

// The same frame without a map: the overlay pass, the plain preview render and the 2D pass,
// the part of every frame that does not grow with the map.
void BM_RenderFrameWithoutMap(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no OpenGL canvas (run under xvfb-run)");
    return;
  }
  preview_testing::DropPreview();
  RenderFrame();
  preview_testing::FinishGl();
  for (auto _ : state) {
    RenderFrame();
    preview_testing::FinishGl();
  }
  preview_testing::BuildGridPreview(12000, 9000, kTriangles);
}

const char* kModes[] = {"coloured", "wireframe", "ghost"};

}  // namespace

BENCHMARK(BM_RenderFrame)
    ->ArgNames({"mode", "enlarged"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_RenderFrameWithoutMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("modes: 0 %s, 1 %s, 2 %s\n", kModes[0], kModes[1], kModes[2]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  preview_testing::ClosePreviewCanvas();
  return 0;
}
