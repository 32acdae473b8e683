#pragma once
// A small HTTP server on 127.0.0.1 for the download tests: it takes one connection at a
// time, reads the request head and answers with fixed bytes (or not at all). Every wait is
// bounded, and the destructor ends the thread.
#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

namespace catalogue_testing {

class HttpTestServer {
 public:
  struct Behaviour {
    QByteArray response = {};  // sent once the request head has arrived
    bool answer = true;        // false: read the request and then stay silent until stopped
    int holdOpenMs = 0;        // after answering, keep the connection this long before closing
    // Trickling: the first trickleFrom bytes go at once, the rest in pieces of pieceBytes,
    // one every pieceEveryMs (0 sends everything at once).
    int trickleFrom = 0;
    int pieceBytes = 1;
    int pieceEveryMs = 0;
    // After the response: these bytes again every pieceEveryMs until the client goes away.
    QByteArray endless = {};
  };

  explicit HttpTestServer(Behaviour behaviour);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port_; }
  int Connections() const { return connections_.load(); }
  QByteArray Request() const;

  // A port on 127.0.0.1 where nothing listens (bound once, then released).
  static int UnusedPort();

 private:
  void Run();
  bool Stopping() const { return stop_.load(); }

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  QByteArray request_;
  std::thread thread_;
};

}  // namespace catalogue_testing
