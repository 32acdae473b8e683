// The pictures of the overlay:
//  - the levels that the start-up's textures are built with (every embedded image that
//    becomes a texture, scaled up to power-of-two sides, then every mipmap level), with the
//    integer filter and with the double-precision filter it replaced, timed in the same run;
//  - 100 selections of 100 different maps with a 512 x 512 JPEG levelshot and command map
//    each: what the map records hold afterwards and how much the process grew.
// Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <chrono>
#include <fstream>

#include "base/state.h"
#include "catalogue/map_list.h"
#include "catalogue/selection.h"
#include "platform/archive/zip_reader.h"
#include "platform/image/image.h"
#include "tests/platform/image/reference_resize.h"
#include "tests/preview/preview_scene.h"
#include "tests/support/temp_folder.h"
#include "tests/support/zip_writer.h"

namespace {

struct MediaTexture {
  const char* name;
  int frameW, frameH, frames;  // 0 x 0: the whole image
};

// The textures of the scene set-up and the media loading, as they load them.
const MediaTexture kStartupTextures[] = {
    {"media/image/brakmoor.jpg", 0, 0, 1}, {"media/image/loader.png", 256, 256, 12},
    {"media/image/camp_map.jpg", 0, 0, 1}, {"media/image/camp_side.jpg", 0, 0, 1},
    {"media/image/pin_shot.png", 0, 0, 1}, {"media/image/pin_shot.png", 0, 0, 1},
    {"media/image/target.png", 0, 0, 1},   {"media/image/icons.png", 0, 0, 1},
};

std::vector<plat::ImageRef> StartupFrames() {
  std::vector<plat::ImageRef> frames;
  for (const MediaTexture& t : kStartupTextures) {
    plat::ImageRef img = plat::LoadEmbeddedImage(t.name);
    if (!img) continue;
    img = img->Convert(plat::PF_RGBA8888);
    if (t.frameW == 0) {
      frames.push_back(img);
      continue;
    }
    for (int i = 0; i < t.frames; ++i) frames.push_back(img->Window(i * t.frameW, 0, t.frameW, t.frameH));
  }
  return frames;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The scene set-up and the media loading, once: the first call opens the canvas.
double SetupSeconds() {
  static const double seconds = [] {
    const auto start = std::chrono::steady_clock::now();
    preview_testing::OpenPreviewCanvas();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_StartupTextureLevels(benchmark::State& state) {
  const double setup = SetupSeconds();
  if (!preview_testing::OpenPreviewCanvas()) {
    state.SkipWithError("no OpenGL canvas (run under xvfb-run)");
    return;
  }
  const std::vector<plat::ImageRef> frames = StartupFrames();
  double integer = 0, reference = 0;
  std::size_t levels = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (const plat::ImageRef& f : frames)
      levels +=
          testing_support::MipLevels(*f, [](const plat::Image& i, int w, int h) { return i.Resize(w, h); }).size();
    integer += Seconds(start);
    start = std::chrono::steady_clock::now();
    for (const plat::ImageRef& f : frames)
      levels += testing_support::MipLevels(*f, testing_support::ReferenceResize).size();
    reference += Seconds(start);
  }
  const double n = double(state.iterations());
  state.counters["integer_ms"] = 1000 * integer / n;
  state.counters["double_ms"] = 1000 * reference / n;
  state.counters["double_per_integer"] = reference / integer;
  state.counters["frames"] = double(frames.size());
  state.counters["setup_and_media_ms"] = 1000 * setup;
  benchmark::DoNotOptimize(levels);
}
BENCHMARK(BM_StartupTextureLevels)->Unit(benchmark::kMillisecond)->UseRealTime();

// A screenshot-like picture: gradients with a little noise, as JPEG.
QByteArray Picture(int seed) {
  QImage img(512, 512, QImage::Format_RGB32);
  QRandomGenerator random(quint32(seed + 1));
  for (int y = 0; y < 512; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < 512; ++x) {
      const int n = int(random.bounded(24));
      row[x] = qRgb((x / 2 + seed * 13 + n) & 0xff, (y / 2 + n) & 0xff, ((x + y) / 4 + seed * 7) & 0xff);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPG", 85);
  return bytes;
}

qint64 ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  qint64 pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

void BM_HundredSelections(benchmark::State& state) {
  if (!preview_testing::OpenPreviewCanvas()) {
    state.SkipWithError("no OpenGL canvas (run under xvfb-run)");
    return;
  }
  constexpr int kMaps = 100;
  testing_support::TempFolder game(true);
  static plat::ZipReader reader;
  Controls.ArchiveReader = &reader;
  qint64 archives = 0;
  game.Write("maps/.keep", {});
  for (int i = 0; i < kMaps; ++i) {
    const QString name = QStringLiteral("map%1").arg(i, 3, 10, QChar('0'));
    const QString path = game.File("maps/" + name + ".pk3");
    testing_support::WriteZip(path, {{"levelshots/" + name + ".jpg", Picture(2 * i)},
                                     {"levelshots/" + name + "_cc.jpg", Picture(2 * i + 1)}});
    archives += QFileInfo(path).size();
  }
  game.Write("temp/.keep", {});
  double held = 0, decoded = 0, grown = 0, seconds = 0;
  for (auto _ : state) {
    MapList.Clear();
    for (int i = 0; i < kMaps; ++i) {
      auto r = TMaps::New();
      r->mappath = QStringLiteral("maps");
      r->pk3name = QStringLiteral("map%1").arg(i, 3, 10, QChar('0'));
      r->fileName = r->pk3name + QStringLiteral(".pk3");
      r->id = i;
    }
    SelectMap(0);  // the textures and buffers of one shown map exist from here on
    const qint64 before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i < kMaps; ++i) SelectMap(i);
    seconds += Seconds(start);
    grown += double(ResidentBytes() - before);
    for (const auto& r : MapList.Records()) {
      held += double(r->image.HeldBytes() + r->commandmap.HeldBytes());
      // What a record held before: the opaque RGBA copy of each decoded picture.
      decoded += 2.0 * 512 * 512 * 4;
    }
  }
  const double n = double(state.iterations()), mb = 1024.0 * 1024.0;
  state.counters["rss_added_MB"] = grown / n / mb;
  state.counters["records_hold_MB"] = held / n / mb;
  state.counters["decoded_would_be_MB"] = decoded / n / mb;
  state.counters["ms_per_selection"] = 1000 * seconds / n / (kMaps - 1);
  state.counters["archives_MB"] = double(archives) / mb;
  MapList.Clear();
}
BENCHMARK(BM_HundredSelections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  preview_testing::ClosePreviewCanvas();
  benchmark::Shutdown();
  return 0;
}
