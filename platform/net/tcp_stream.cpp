/*
 * Carries a TCP client connection over a non-blocking socket, so every wait for the peer goes
 * through poll and can be limited in time. Connect hands out a stream only once a connection
 * stands. Reads drain a buffer that Fill renews with one recv at a time, while writes go straight
 * to the socket. WaitMs merges the separate time limits into one wait, and a wait that runs out
 * sets timedOut_.
 */
#include "platform/net/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/system/waiting.h"

namespace plat {

namespace {

// The real clock: a test may stop the program's own clock, but a time limit must still pass.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr qsizetype kChunk = 16 * 1024;

// Returns poll's result: positive when ready, 0 when the time is up, negative on an error. The
// first look does not wait, so a socket that is already ready skips BeforeBlockingWait and the
// hook.
int PollSliced(int fd, short events, int waitMs, const TcpStream::WaitHook& hook) {
  if (waitMs <= 0) return 0;
  const long long end = NowMs() + waitMs;
  pollfd now{fd, events, 0};
  int ready = poll(&now, 1, 0);
  while (ready < 0 && errno == EINTR) ready = poll(&now, 1, 0);
  if (ready != 0) return ready;
  // The peer keeps us waiting: what the window holds back is painted first.
  BeforeBlockingWait();
  for (;;) {
    const long long left = end - NowMs();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int slice = int(std::min<long long>(left, hook ? TcpStream::kWaitSliceMs : 1 << 30));
    const int pr = poll(&p, 1, slice);
    // A signal does not prolong the wait, because the time left is worked out again from the fixed
    // end.
    if (pr < 0 && errno == EINTR) continue;
    if (pr != 0) return pr;
    if (hook) hook();
  }
}

}  // namespace

std::unique_ptr<TcpStream> TcpStream::Connect(const QString& host, int port, int connectTimeoutMs,
                                              const WaitHook& hook) {
  if (host.isEmpty() || port <= 0 || port > 65535) return nullptr;
  const QByteArray name = host.toUtf8();
  // The look-up takes a C string, which would end at an embedded zero byte and name a different
  // host.
  if (name.contains('\0')) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const QByteArray service = QByteArray::number(port);
  // The name look-up may wait for a name server.
  BeforeBlockingWait();
  if (getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found) return nullptr;

  const long long end = NowMs() + std::max(0, connectTimeoutMs);
  int connected = -1;
  // The addresses share one time limit, which starts after the look-up; a slow one leaves less for
  // the next.
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      try {
        if (PollSliced(fd, POLLOUT, int(std::clamp<long long>(end - NowMs(), 0, 1 << 30)), hook) > 0) {
          int err = 0;
          socklen_t len = sizeof err;
          // A socket also turns writable when its connect has failed, so SO_ERROR decides.
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) rc = 0;
        }
      } catch (...) {
        ::close(fd);
        freeaddrinfo(found);
        // The hook may throw out of the wait; the socket and the address list have no owner that
        // would release them.
        throw;
      }
    }
    if (rc == 0)
      connected = fd;
    else
      ::close(fd);
    if (NowMs() >= end) break;
  }
  freeaddrinfo(found);
  if (connected < 0) return nullptr;
  return std::unique_ptr<TcpStream>(new TcpStream(connected));
}

TcpStream::~TcpStream() { Close(); }

void TcpStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpStream::SetDeadline(int msFromNow) { deadline_ = NowMs() + std::max(0, msFromNow); }

void TcpStream::SetMinimumRate(qint64 bytes, int windowMs) {
  rateBytes_ = bytes;
  rateWindowMs_ = std::max(0, windowMs);
  rateStart_ = NowMs();
  rateCount_ = 0;
}

// The nearest limit wins: with 30000 ms per wait, a deadline 10000 ms away and 4000 ms left in the
// rate window, the answer is 4000. A negative deadline_ or a rateBytes_ of 0 switches that limit
// off.
int TcpStream::WaitMs() const {
  const long long now = NowMs();
  long long wait = std::max(0, ioTimeoutMs_);
  if (deadline_ >= 0) wait = std::min(wait, std::max(0LL, deadline_ - now));
  if (rateBytes_ > 0) wait = std::min(wait, std::max(0LL, rateStart_ + rateWindowMs_ - now));
  return int(wait);
}

int TcpStream::Poll(short events, int waitMs) { return waitMs > 0 ? PollSliced(fd_, events, waitMs, hook_) : 0; }

bool TcpStream::WriteAll(const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE,
    // which by default ends the process.
    const ssize_t w = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
    if (w > 0) {
      done += w;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int pr = Poll(POLLOUT, WaitMs());
      if (pr == 0) {
        timedOut_ = true;
        return false;
      }
      if (pr < 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Replaces the buffer's contents, so callers must have used up the old bytes first. A timeout
// leaves ended_ unset and a later read may try again; an end or error is final.
bool TcpStream::Fill() {
  if (fd_ < 0 || ended_) return false;
  for (;;) {
    const int pr = Poll(POLLIN, WaitMs());
    if (pr == 0) {
      timedOut_ = true;
      return false;
    }
    if (pr < 0) {
      ended_ = true;
      return false;
    }
    buffer_.resize(kChunk);
    const ssize_t r = ::recv(fd_, buffer_.data(), size_t(kChunk), 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (r <= 0) {
      buffer_.clear();
      ended_ = true;
      return false;
    }
    buffer_.resize(r);
    bufferPos_ = 0;
    rateCount_ += r;
    // Reaching the byte count early opens a new window at once: for 1000 bytes in 5000 ms,
    // reaching 1000 after 2000 ms moves the limit to 7000 ms.
    if (rateBytes_ > 0 && rateCount_ >= rateBytes_) {
      rateStart_ = NowMs();
      rateCount_ = 0;
    }
    return true;
  }
}

int TcpStream::ReadByte() {
  if (bufferPos_ >= buffer_.size() && !Fill()) return -1;
  // The cast keeps byte 0xFF at 255, apart from the -1 that reports no data.
  return static_cast<unsigned char>(buffer_[bufferPos_++]);
}

// Returns fewer than n bytes when the stream ends or a wait runs out, keeping what had arrived.
QByteArray TcpStream::Read(qint64 n) {
  QByteArray out;
  while (n > 0) {
    if (bufferPos_ >= buffer_.size() && !Fill()) break;
    const qsizetype take = qsizetype(std::min<qint64>(n, buffer_.size() - bufferPos_));
    out.append(buffer_.constData() + bufferPos_, take);
    bufferPos_ += take;
    n -= take;
  }
  return out;
}

}  // namespace plat
