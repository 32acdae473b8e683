"""A real HTTP server on a loopback address for the catalogue download."""

import os
import socket
import threading


class CatalogueServer:
    """Answers the launcher's catalogue request on port 80 of a loopback address of its own,
    but only once release() is called, so that the splash can be looked at meanwhile. sock
    is None where no port 80 can be bound."""

    def __init__(self, body):
        self.body = body
        self.request = b""
        self.connected = threading.Event()
        self.released = threading.Event()
        self.sock = None
        self.host = None
        for last in range(10 + os.getpid() % 200, 255):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.%d" % last, 80))
            except OSError:
                s.close()
                continue
            self.sock, self.host = s, "127.0.0.%d" % last
            break
        if self.sock:
            self.sock.listen(1)
            self.sock.settimeout(60)
            threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(20)
            while b"\r\n\r\n" not in self.request:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                self.request += chunk
            self.connected.set()
            self.released.wait(20)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(self.body) + self.body)

    def release(self):
        self.released.set()
