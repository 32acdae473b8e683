#include "tests/support/fifo_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>

namespace testing_support {

FifoWatch::FifoWatch(const QString& path) : path_(path) {
  const QByteArray p = QFile::encodeName(path);
  made_ = mkfifo(p.constData(), 0600) == 0;
  if (!made_) return;
  thread_ = std::thread([this, p] {
    while (!stop_.load()) {
      // Without a reader this open fails at once (ENXIO); with one it succeeds.
      const int fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        readerSeen_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

FifoWatch::~FifoWatch() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace testing_support
