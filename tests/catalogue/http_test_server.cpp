/*
 * Serves prepared responses over loopback from a thread of its own. The constructor opens the
 * listener and starts Run, which accepts a connection, collects the request head, stores it for
 * Request and then answers as the Behaviour says before it accepts the next one. The polling waits
 * are cut into slices of 50 or 10 ms so that the stop flag set by the destructor is noticed soon.
 */
#include "tests/catalogue/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace catalogue_testing {

namespace {

using Clock = std::chrono::steady_clock;
// Counted once from the start of the thread, not anew for each connection.
constexpr auto kLongestWait = std::chrono::seconds(30);

// Returns a listening socket that the caller must close, or -1; the port is written only on
// success.
int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname reads back after the bind.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

HttpTestServer::HttpTestServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  listener_ = Listen(&port_);
  // Started last, when the listener and the port are set. If listening failed there is no thread
  // and the port stays 0.
  if (listener_ >= 0) thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
  // The thread must have ended before the listener is closed, because Run still polls that
  // descriptor.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

QByteArray HttpTestServer::Request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_;
}

int HttpTestServer::UnusedPort() {
  int port = 0;
  const int fd = Listen(&port);
  if (fd >= 0) close(fd);
  return port;
}

void HttpTestServer::Run() {
  const auto end = Clock::now() + kLongestWait;
  while (!Stopping() && Clock::now() < end) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    QByteArray head;
    // The search runs over all bytes gathered so far, so a blank line split between two reads is
    // still found.
    while (!head.contains("\r\n\r\n") && !Stopping() && Clock::now() < end && head.size() < 65536) {
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, int(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      request_ = head;
    }
    if (behaviour_.answer) {
      auto sendAll = [fd](const char* data, qsizetype size) {
        qsizetype sent = 0;
        while (sent < size) {
          // MSG_NOSIGNAL turns a connection closed by the client into an error return; otherwise
          // SIGPIPE could end the test process. A send may also take just a part, hence the loop.
          const ssize_t n = send(fd, data + sent, size_t(size - sent), MSG_NOSIGNAL);
          if (n <= 0) return false;
          sent += n;
        }
        return true;
      };
      // Waits between pieces; false when the server stops meanwhile.
      auto pause = [this, end] {
        const auto until = Clock::now() + std::chrono::milliseconds(behaviour_.pieceEveryMs);
        while (Clock::now() < until) {
          if (Stopping() || Clock::now() >= end) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
      };
      const QByteArray& r = behaviour_.response;
      bool open = true;
      if (behaviour_.pieceEveryMs <= 0) {
        open = sendAll(r.constData(), r.size());
      } else {
        const qsizetype first = std::min<qsizetype>(behaviour_.trickleFrom, r.size());
        open = sendAll(r.constData(), first);
        // At least one byte per piece, as a step of 0 would never reach the end of the response.
        const qsizetype step = std::max(1, behaviour_.pieceBytes);
        for (qsizetype at = first; open && at < r.size(); at += step) {
          open = pause() && sendAll(r.constData() + at, std::min(step, r.size() - at));
        }
        while (open && !behaviour_.endless.isEmpty()) {
          open = pause() && sendAll(behaviour_.endless.constData(), behaviour_.endless.size());
        }
      }
      const auto hold = Clock::now() + std::chrono::milliseconds(behaviour_.holdOpenMs);
      while (open && !Stopping() && Clock::now() < hold) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
      while (!Stopping() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(fd);
  }
}

}  // namespace catalogue_testing
