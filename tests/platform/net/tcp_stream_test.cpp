/*
 * Tests the TCP client stream against a real peer on the loopback address. Each peer accepts one
 * connection on a thread of its own and runs a small script there: it answers, stays silent,
 * trickles or sends steadily. The test thread connects, sets one or more limits and checks both
 * the bytes it got and how the read ended. Scripts that loop watch an atomic flag, which the test
 * must set before the peer is destroyed, because the destructor waits for the thread.
 */
#include "platform/net/tcp_stream.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One connection on 127.0.0.1: the peer's script runs on its own thread.
class Peer {
 public:
  // The port in the address is left at 0, so the system picks a free one and getsockname reads it
  // back. The socket is already listening when the thread starts, so a client may connect as soon
  // as the constructor returns, even before accept runs.
  explicit Peer(const std::function<void(int fd)>& script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "cannot bind 127.0.0.1";
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      pollfd p{listener_, POLLIN, 0};
      // The wait is limited to 5 seconds so that the thread ends, and the destructor with it, even
      // if nobody connects.
      if (poll(&p, 1, 5000) <= 0) return;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  // The thread still uses the listener, so it is joined before the socket is closed. Destroying a
  // thread that was not joined would end the program.
  ~Peer() {
    thread_.join();
    close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// With MSG_NOSIGNAL, writing to a connection the client has closed gives an error instead of a
// SIGPIPE that would kill the test program.
void SendAll(int fd, const QByteArray& b) { send(fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL); }

TEST(TcpStream, ExchangesBytes) {
  QByteArray got;
  Peer peer([&](int fd) {
    char buf[64];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) got = QByteArray(buf, int(n));
    SendAll(fd, "hello\nworld");
  });
  auto s = plat::TcpStream::Connect("127.0.0.1", peer.Port(), 2000);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->WriteAll("ping"));
  EXPECT_EQ(s->ReadByte(), 'h');
  // The 11 bytes sent are read as 1, then 5, then the last 5, so nothing may be lost between
  // ReadByte and Read. Read treats the line end as an ordinary byte.
  EXPECT_EQ(s->Read(5), QByteArray("ello\n"));
  EXPECT_EQ(s->Read(100), QByteArray("world")) << "fewer bytes when the peer closes";
  EXPECT_EQ(s->ReadByte(), -1);
  // ReadByte gives -1 both at the end of the stream and on a timeout; TimedOut tells them apart.
  EXPECT_FALSE(s->TimedOut());
  s->Close();
  EXPECT_EQ(s->ReadByte(), -1);
  EXPECT_EQ(got, QByteArray("ping"));
}

TEST(TcpStream, NothingListening) {
  int port = 0;
  {
    // This peer exists only to obtain a port number that was just in use and has no listener once
    // the block ends.
    Peer probe([](int) {});
    port = probe.Port();
    // Connect once so that the peer's thread ends.
    auto s = plat::TcpStream::Connect("127.0.0.1", port, 2000);
  }
  EXPECT_FALSE(plat::TcpStream::Connect("127.0.0.1", port, 1000));
  EXPECT_FALSE(plat::TcpStream::Connect("", 80, 1000));
  EXPECT_FALSE(plat::TcpStream::Connect("127.0.0.1", 0, 1000));
  // 70000 doesn't fit in the 16 bits of a port and must be refused, not cut down to 4464.
  EXPECT_FALSE(plat::TcpStream::Connect("127.0.0.1", 70000, 1000));
}

TEST(TcpStream, SilentPeerTimesOut) {
  // Declared before the peer, so it outlives the thread that reads it.
  std::atomic<bool> done{false};
  Peer peer([&](int) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  auto s = plat::TcpStream::Connect("127.0.0.1", peer.Port(), 2000);
  ASSERT_TRUE(s);
  s->SetIoTimeout(200);
  const auto start = Clock::now();
  EXPECT_EQ(s->ReadByte(), -1);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(s->TimedOut());
  EXPECT_GE(took, std::chrono::milliseconds(150));
  EXPECT_LT(took, std::chrono::seconds(2));
  done = true;
}

// A byte every 20 ms never leaves a full second of silence, so the I/O timeout can't end this
// read. The 300 ms deadline covers the whole read and does, after roughly 15 bytes, which Read
// still returns.
TEST(TcpStream, DeadlineBoundsATricklingPeer) {
  std::atomic<bool> done{false};
  Peer peer([&](int fd) {
    while (!done) {
      SendAll(fd, "x");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto s = plat::TcpStream::Connect("127.0.0.1", peer.Port(), 2000);
  ASSERT_TRUE(s);
  s->SetIoTimeout(1000);
  s->SetDeadline(300);
  const auto start = Clock::now();
  const QByteArray got = s->Read(1 << 20);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(s->TimedOut());
  EXPECT_GT(got.size(), 0);
  EXPECT_LT(got.size(), 1 << 20);
  done = true;
}

// In 300 ms about 1,500 bytes arrive: more than 200 and far fewer than 100,000. The 4,000 bytes
// take about 800 ms, so the steady case passes through more than one window.
TEST(TcpStream, MinimumRateFailsASlowPeerAndPassesASteadyOne) {
  // 100 bytes every 20 ms: 5,000 bytes a second.
  for (const qint64 needed : {qint64(200), qint64(100000)}) {
    SCOPED_TRACE(needed);
    std::atomic<bool> done{false};
    Peer peer([&](int fd) {
      while (!done) {
        SendAll(fd, QByteArray(100, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    auto s = plat::TcpStream::Connect("127.0.0.1", peer.Port(), 2000);
    ASSERT_TRUE(s);
    s->SetIoTimeout(5000);
    s->SetMinimumRate(needed, 300);  // `needed` bytes in every 300 ms
    const auto start = Clock::now();
    const QByteArray got = s->Read(4000);
    const auto took = Clock::now() - start;
    if (needed == 200) {
      EXPECT_EQ(got.size(), 4000) << "well above the rate";
      EXPECT_FALSE(s->TimedOut());
    } else {
      EXPECT_TRUE(s->TimedOut());
      EXPECT_LT(got.size(), 4000);
      EXPECT_LT(took, std::chrono::seconds(2));
    }
    done = true;
  }
}

TEST(TcpStream, WaitHookRunsWhileWaitingAndMayBreakOff) {
  std::atomic<bool> done{false};
  Peer peer([&](int) {
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  int calls = 0;
  auto s = plat::TcpStream::Connect("127.0.0.1", peer.Port(), 2000, [&] { ++calls; });
  ASSERT_TRUE(s);
  s->SetIoTimeout(5000);
  // This replaces the hook given to Connect but goes on with the same counter, so waits during the
  // connect count towards the five.
  s->SetWaitHook([&] {
    if (++calls == 5) throw 42;
  });
  const auto start = Clock::now();
  try {
    s->ReadByte();
    ADD_FAILURE() << "the hook's exception did not come through";
  } catch (int e) {
    EXPECT_EQ(e, 42);
  }
  EXPECT_EQ(calls, 5);
  // Each hook call may come after one wait slice, so five slices plus a second of slack is the
  // bound, well under the 5-second I/O timeout.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5 * plat::TcpStream::kWaitSliceMs + 1000));
  s->Close();
  done = true;
}

}  // namespace
