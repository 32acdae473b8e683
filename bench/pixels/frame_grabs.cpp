// Screen grabs of the frames that start-up work must leave as they are, for comparing two
// builds pixel for pixel (bench/pixels/compare-frames.py): the splash as the scene set-up
// presents it, the overlay after the media loading, the three render modes around a fixed
// preview, the enlarged preview in each mode and the enlarged command map, every animation
// angle held at a fixed value. Writes OUT_FOLDER/<name>.png.
//   frame_grabs OUT_FOLDER
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>

#include "base/state.h"
#include "geometry/bsp.h"
#include "media/embedded_media.h"
#include "platform/gui/test_canvas.h"
#include "platform/input/keys.h"
#include "platform/system/embedded.h"
#include "preview/preview_state.h"
#include "preview/renderer.h"
#include "preview/setup.h"
#include "tests/preview/preview_scene.h"

namespace {

QString out;

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void Grab(const char* name) {
  Settle(150);
  QWindow* canvas = nullptr;
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->surfaceType() == QSurface::OpenGLSurface) canvas = w;
  if (!canvas) return;
  const QPoint at = canvas->mapToGlobal(QPoint(0, 0));
  const QImage shot = canvas->screen()->grabWindow(0, at.x(), at.y(), canvas->width(), canvas->height()).toImage();
  shot.save(out + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
  std::printf("%s\n", name);
}

void Frame() {
  Animation.PulseAngle = 40.0f, Animation.WobbleAngle = 25.0f, Animation.ResetSpinAngle = 0.0f;
  PreviewInteraction.OrbitAngleX = -30.0f, PreviewInteraction.OrbitAngleZ = 30.0f;
  for (int i = 0; i < 2; ++i) {
    PreviewInteraction.OrbitAngleX = -30.0f, PreviewInteraction.OrbitAngleZ = 30.0f;
    RenderFrame();
  }
  Controls.MainCanvas->Present(true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  plat::StartGui();
  out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  for (const EmbeddedMediaFile& f : EmbeddedMedia)
    plat::RegisterEmbeddedFile(QString::fromLatin1(f.name), f.data, f.size);
  // As the program starts: the media decode while the window is made.
  DecodeMediaAhead();
  plat::Canvas* canvas = nullptr;
  auto window = plat::MakeTestWindowWithCanvas(preview_testing::kCanvasWidth, preview_testing::kCanvasHeight, &canvas);
  Controls.MainWindow = window.get();
  Controls.MainCanvas = canvas;
  plat::EnablePolledInput();
  plat::ScriptKeyDown(plat::VK_Space, false);
  plat::ScriptMouseLeave();
  Settle(300);
  Setup3D();
  Grab("splash");
  LoadResources();
  Settings.Rotation = 0;
  Frame();
  Grab("overlay");
  preview_testing::BuildPreview(8000, 6000, -500, 1500, 16);
  for (int mode = 0; mode < 3; ++mode) {
    Settings.CameraMode = mode;
    PreviewInteraction.PreviewEnlarged = 0;
    Frame();
    Grab(mode == 0 ? "mode0" : mode == 1 ? "mode1" : "mode2");
    PreviewInteraction.PreviewEnlarged = 1;
    Frame();
    Grab(mode == 0 ? "mode0-enlarged" : mode == 1 ? "mode1-enlarged" : "mode2-enlarged");
  }
  PreviewInteraction.PreviewEnlarged = 0;
  Settings.CameraMode = 0;
  plat::ScriptMouseMove(preview_testing::CanvasX(860), preview_testing::CanvasY(160));
  Frame();
  Grab("commandmap-enlarged");
  plat::ScriptMouseLeave();
  Frame();
  std::fflush(stdout);
  std::_Exit(0);
}
