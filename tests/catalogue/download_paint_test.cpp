// What the window shows while the catalogue download blocks the program: the lines logged
// before each wait are painted, in the log area and in the status bar, before the wait
// begins. The screen is read from a second connection to the X server while the program
// waits for the body, and compared with the same window painted afterwards.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/log.h"
#include "base/state.h"
#include "catalogue/catalogue_db.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/http_test_server.h"

// After every Qt header: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace catalogue_testing {
namespace {

const QString kFetchLine = "Error: Local Database not found or is corrupt. Trying to load Brakmoor.db from internet.";
const QString kRequested = "File requested. Starting to load Brakmoor.db from internet.";

// A part of the screen as a second client of the X server sees it.
QImage GrabScreen(const QRect& r) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  QImage out;
  if (XImage* img = XGetImage(d, DefaultRootWindow(d), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                              AllPlanes, ZPixmap)) {
    out = QImage(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) out.setPixel(x, y, QRgb(XGetPixel(img, x, y)) | 0xFF000000u);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return out;
}

// Pixels of a part of two pictures that differ by more than a little in a channel.
int Differing(const QImage& a, const QImage& b, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      n += std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
           std::abs(qBlue(p) - qBlue(q)) > 24;
    }
  return n;
}

int Dark(const QImage& a, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(a.pixel(x, y)) < 100;
  return n;
}

class DownloadPaintTest : public CatalogueTest {};

TEST_F(DownloadPaintTest, TheRequestLineShowsInTheLogAndTheStatusBarWhileTheBodyIsAwaited) {
  // The window has no frame here (no window manager): its client area starts at its corner.
  const QRect window(Controls.MainWindow->Left(), Controls.MainWindow->Top(), Controls.MainWindow->OuterWidth(),
                     Controls.MainWindow->OuterHeight());
  const QRect log(Controls.LogArea->Left(), Controls.LogArea->Top(), Controls.LogArea->Width(),
                  Controls.LogArea->Height());
  const QRect status(0, Controls.MainWindow->Height(), Controls.MainWindow->OuterWidth(),
                     Controls.MainWindow->OuterHeight() - Controls.MainWindow->Height());
  ASSERT_GT(status.height(), 8);

  // The head at once, then the body in four pieces over two seconds.
  const QByteArray body(4000, 'x');
  const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
  HttpTestServer server({head + body, true, 0, int(head.size()), 1000, 500});
  CatalogueFetchOptions o;
  o.port = server.Port();
  o.minRateBytes = 0;

  // The window as the start-up leaves it: painted, with the start-up's line.
  LogLine(QStringLiteral("Brakmoor is starting"));
  plat::ShowPendingOutput();
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  QImage during;
  std::atomic<bool> grabbed{false};
  std::thread grabber([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Connections() == 0 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the head has long arrived
    during = GrabScreen(window);
    grabbed = true;
  });
  LoadCatalogue(o);
  grabber.join();
  ASSERT_TRUE(grabbed && !during.isNull());
  ASSERT_TRUE(LogHas(kRequested));

  // The same window with the log up to that line painted and the toolkit idle.
  const QString logged = Controls.LogArea->Text();
  ClearLog();
  Controls.LogArea->AppendText(logged.left(logged.indexOf(kRequested) + kRequested.size()));
  Controls.MainWindow->SetStatusText(kRequested);
  plat::ShowPendingOutput();
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const QImage after = GrabScreen(window);
  ASSERT_FALSE(after.isNull());
  if (qEnvironmentVariableIsSet("CATALOGUE_SHOTS")) {
    during.save(QStringLiteral("/tmp/download_paint_during.png"));
    after.save(QStringLiteral("/tmp/download_paint_after.png"));
  }
  ASSERT_GT(Dark(after, status), 50) << "the status bar shows its text";
  ASSERT_GT(Dark(after, log), 100) << "the log area shows its lines";
  // A blinking text cursor may differ.
  EXPECT_LT(Differing(during, after, log), 30) << "the log area during the download (/tmp/download_paint_*.png)";
  EXPECT_EQ(Differing(during, after, status), 0) << "the status bar during the download";
}

}  // namespace
}  // namespace catalogue_testing
