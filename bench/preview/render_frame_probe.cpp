// Renders a fixed number of preview frames in one mode with a fixed orbit and saves the last
// one: for instruction counts (perf stat, setup subtracted with 0 frames) and for comparing
// output pixels between builds. Usage: render_frame_probe MODE FRAMES [OUT.png]
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "geometry/bsp.h"
#include "preview/renderer.h"
#include "tests/preview/preview_scene.h"

namespace {
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (!preview_testing::OpenPreviewCanvas()) return 1;
  preview_testing::BuildGridPreview(12000, 9000, 300000);
  Settings.Rotation = 0;
  Settings.CameraMode = std::atoi(argv[1]);
  const int frames = std::atoi(argv[2]);
  RenderFrame();
  preview_testing::FinishGl();
  timespec w0{}, w1{};
  clock_gettime(CLOCK_MONOTONIC, &w0);
  const double t0 = ThreadSeconds();
  for (int i = 0; i < frames; ++i) {
    RenderFrame();
    preview_testing::FinishGl();
  }
  const double t1 = ThreadSeconds();
  clock_gettime(CLOCK_MONOTONIC, &w1);
  const double wall = double(w1.tv_sec - w0.tv_sec) + (w1.tv_nsec - w0.tv_nsec) * 1e-9;
  if (frames > 0)
    std::printf("mode %d: %.2f ms per frame, %.2f ms of it main-thread CPU\n", Settings.CameraMode,
                wall * 1000 / frames, (t1 - t0) * 1000 / frames);
  if (argc > 3) preview_testing::ReadBackBuffer().save(QString::fromLocal8Bit(argv[3]));
  preview_testing::ClosePreviewCanvas();
  return 0;
}
