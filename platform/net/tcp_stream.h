#pragma once
// A TCP client connection with time limits on connecting and on every read. Every wait for
// the peer, and the name look-up, begins with BeforeBlockingWait (platform/system/waiting.h).
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace plat {

class TcpStream {
 public:
  // Called again and again (every kWaitSliceMs at least) while a wait for the peer lasts;
  // it may end the process or throw to break the wait off.
  using WaitHook = std::function<void()>;
  static constexpr int kWaitSliceMs = 50;

  // Resolves the host name and connects to the first address that answers within
  // connectTimeoutMs in all. Null when the name does not resolve or no connection is made.
  // The name look-up itself is not covered by the hook.
  static std::unique_ptr<TcpStream> Connect(const QString& host, int port, int connectTimeoutMs,
                                            const WaitHook& hook = {});
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // The longest wait for further bytes on a read or for room on a write (default 5000 ms).
  void SetIoTimeout(int ms) { ioTimeoutMs_ = ms; }
  // After this many milliseconds from now every read and write fails (default: none).
  void SetDeadline(int msFromNow);
  // From now on reads fail once fewer than `bytes` have arrived within `windowMs`; the
  // count starts again each time `bytes` have arrived. bytes <= 0 switches it off.
  void SetMinimumRate(qint64 bytes, int windowMs);
  void SetWaitHook(WaitHook hook) { hook_ = std::move(hook); }

  bool WriteAll(const QByteArray& bytes);
  // The next byte (0 to 255), or -1 at the end of the connection, on an error or a time limit.
  int ReadByte();
  // Up to n bytes; fewer when the connection ends, fails or a time limit passes.
  QByteArray Read(qint64 n);
  // True once a read or write gave up because of a time limit.
  bool TimedOut() const { return timedOut_; }
  void Close();

 private:
  explicit TcpStream(int fd) : fd_(fd) {}
  bool Fill();
  int WaitMs() const;
  // poll() in slices with the hook between them: > 0 ready, 0 time is up, < 0 an error.
  int Poll(short events, int waitMs);

  int fd_ = -1;
  int ioTimeoutMs_ = 5000;
  long long deadline_ = -1;  // steady-clock milliseconds, -1 for none
  qint64 rateBytes_ = 0;
  int rateWindowMs_ = 0;
  long long rateStart_ = 0;
  qint64 rateCount_ = 0;
  WaitHook hook_;
  bool timedOut_ = false;
  bool ended_ = false;
  QByteArray buffer_;
  qsizetype bufferPos_ = 0;
};

}  // namespace plat
