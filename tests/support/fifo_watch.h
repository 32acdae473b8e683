#pragma once
// A FIFO for tests of code that must never open one: a watcher thread notices when someone
// opens it for reading, and then lets that reader go at once (it reads an end of file), so
// that a test of such a fault fails instead of hanging.
#include <QString>
#include <atomic>
#include <thread>

namespace testing_support {

class FifoWatch {
 public:
  // Makes the FIFO at path; Made() tells whether that worked.
  explicit FifoWatch(const QString& path);
  ~FifoWatch();
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool Made() const { return made_; }
  // True once a reader had the FIFO open.
  bool ReaderSeen() const { return readerSeen_.load(); }

 private:
  QString path_;
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> readerSeen_{false};
  std::thread thread_;
};

}  // namespace testing_support
