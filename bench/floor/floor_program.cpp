// The floor that the launcher's start-up, memory and frame cost are measured against: a window
// with the launcher's canvas (the platform layer's, of the launcher's size for the desktop,
// centred), the campaign map and the side panel decoded by the same image loader and drawn as
// two textured quads, one frame per tick of a 60 Hz timer through the same event queue,
// presented waiting for the vertical blank and skipped while the canvas cannot be seen.
// Nothing else: no scene kit, no controls, no catalogue, no sounds.
//   floor_program IMAGE_FOLDER      (the folder that holds camp_map.jpg and camp_side.jpg)
#include <GL/gl.h>

#include <QFile>
#include <QString>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/gui/window.h"
#include "platform/image/image.h"

namespace {

constexpr int kVirtualWidth = 1536;

unsigned Upload(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const plat::ImageRef image = plat::LoadImageData(f.readAll());
  if (!image) return 0;
  const plat::ImageRef rgb = image->Format() == plat::PF_RGB888 ? image : image->Convert(plat::PF_RGB888);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rgb->Pitch() / 3);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, rgb->Width(), rgb->Height(), 0, GL_RGB, GL_UNSIGNED_BYTE, rgb->Pixels());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return name;
}

// A picture over a box of the 1536 x 1024 virtual screen, one scale for both directions.
void Quad(unsigned texture, float x, float y, float w, float h, float scale) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x * scale, y * scale);
  glTexCoord2f(1, 0);
  glVertex2f((x + w) * scale, y * scale);
  glTexCoord2f(1, 1);
  glVertex2f((x + w) * scale, (y + h) * scale);
  glTexCoord2f(0, 1);
  glVertex2f(x * scale, (y + h) * scale);
  glEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: floor_program IMAGE_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  plat::StartGui();
  // The launcher's canvas for this desktop: a 1.6th of its width, 3:2.
  const int width = int(std::trunc(double(plat::DesktopWidth()) / double(1.6f)));
  const int height = int(std::trunc(width / 1.5));
  const int outerW = width + 6, outerH = height + 64;
  auto window = plat::CreateMainWindow(QStringLiteral("Floor program"), plat::WorkAreaWidth() / 2 - outerW / 2,
                                       plat::WorkAreaHeight() / 2 - outerH / 2, outerW, outerH);
  auto canvas = plat::CreateCanvas(*window, plat::ControlRect{0, 0, width, height}, plat::Layout::Default);
  canvas->MakeCurrent();
  const unsigned map = Upload(folder + QStringLiteral("camp_map.jpg"));
  const unsigned side = Upload(folder + QStringLiteral("camp_side.jpg"));
  if (!map || !side) {
    std::fprintf(stderr, "floor_program: the pictures cannot be read from %s\n", argv[1]);
    return 1;
  }
  const std::unique_ptr<plat::Timer> timer = plat::CreateTimer(60);
  const float scale = float(width) / kVirtualWidth;
  for (;;) {
    const plat::Event e = plat::WaitEvent();
    if (e.kind == plat::EventKind::WindowClose || e.kind == plat::EventKind::AppTerminate) break;
    if (e.kind == plat::EventKind::TimerTick) canvas->Redraw();
    if (e.kind != plat::EventKind::ControlPaint || !canvas->Shown()) continue;
    canvas->MakeCurrent();
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    Quad(map, 0, 0, 1024, 1024, scale);
    Quad(side, 1024, 0, 512, 1024, scale);
    canvas->Present(true);
  }
  canvas->CloseGraphics();
  return 0;
}
