#pragma once
// The response side of the catalogue download, over any byte source.
#include <QByteArray>
#include <QString>

class HttpByteSource {
 public:
  virtual ~HttpByteSource() = default;
  // The next byte 0 to 255, or -1 when the source has ended (or failed, or timed out).
  virtual int NextByte() = 0;
  // Up to n bytes; fewer when the source ends.
  virtual QByteArray NextBytes(qint64 n) = 0;
};

// Bounds of the response head: longer lines are cut, and a head of more lines is refused.
constexpr int kMaxHttpLineBytes = 8192;
constexpr int kMaxHttpHeaderLines = 200;

// One response line: bytes up to a LF (not kept), CR bytes dropped; the end of the source
// also ends it. *ended is set when the source ended before a LF. At most kMaxHttpLineBytes
// are kept; the rest of an overlong line is read and dropped.
QString ReadHttpLine(HttpByteSource& in, bool* ended);

// Reads the status line and the header lines. The body length when the status line is
// exactly "HTTP/1.1 200 OK" and a header line begins exactly "Content-Length: " (the last
// such line counts); 0 or less otherwise, also for a head of more than kMaxHttpHeaderLines.
qint64 ReadCatalogueResponseHead(HttpByteSource& in);

// The decimal value of a Content-Length text: leading white space, an optional sign, digits
// up to the first non-digit; no digits give 0. Saturates instead of wrapping.
qint64 ParseContentLength(const QString& text);

// The download host setting: a host name, optionally followed by ":" and a port (1 to
// 65535, digits only); an IPv6 address in brackets may carry one too, a bare one names none.
// False when the value names a port that is no port.
bool SplitDownloadHost(const QString& value, int defaultPort, QString* host, int* port);
