/*
 * Reads an HTTP response head byte by byte from a source and splits a host setting into host and
 * port. ReadCatalogueResponseHead pulls lines through ReadHttpLine up to the blank line, which
 * leaves the source at the first body byte, and hands the length text to ParseContentLength.
 * SplitDownloadHost stands apart and works on its text alone.
 */
#include "catalogue/http_fetch.h"

#include <limits>

QString ReadHttpLine(HttpByteSource& in, bool* ended) {
  QByteArray line;
  if (ended) *ended = false;
  for (;;) {
    const int b = in.NextByte();
    if (b < 0) {
      if (ended) *ended = true;
      break;
    }
    if (b == '\n') break;
    if (b == '\r') continue;
    if (line.size() < kMaxHttpLineBytes) line.append(char(b));
  }
  return QString::fromLatin1(line);
}

qint64 ParseContentLength(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto space = [](QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  qint64 value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i].unicode() - '0';
    // The limit is tested before multiplying, so the product cannot overflow: 922337203685477580
    // followed by 7 gives exactly kMax, followed by 8 it is held at kMax.
    value = value > (kMax - d) / 10 ? kMax : value * 10 + d;
  }
  return negative ? -value : value;
}

qint64 ReadCatalogueResponseHead(HttpByteSource& in) {
  bool ended = false;
  const QString status = ReadHttpLine(in, &ended);
  if (status != QLatin1String("HTTP/1.1 200 OK")) return 0;
  qint64 length = 0;
  for (int lines = 0; !ended; ++lines) {
    if (lines == kMaxHttpHeaderLines) return 0;  // a head without end is no answer
    const QString header = ReadHttpLine(in, &ended);
    if (header.isEmpty()) break;
    if (header.startsWith(QLatin1String("Content-Length: "))) length = ParseContentLength(header.mid(16));
  }
  return length;
}

namespace {
bool ParsePort(const QString& text, int* port) {
  // Five digits at most keep value within 99999, so the int cannot overflow before the range test
  // below.
  if (text.isEmpty() || text.size() > 5) return false;
  int value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    value = value * 10 + (c.unicode() - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}
}  // namespace

bool SplitDownloadHost(const QString& value, int defaultPort, QString* host, int* port) {
  if (value.startsWith(QLatin1Char('['))) {
    const qsizetype close = value.indexOf(QLatin1Char(']'));
    // Refuses a missing bracket (-1) and the empty "[]" (1).
    if (close < 2) return false;
    const QString rest = value.mid(close + 1);
    int p = defaultPort;
    // For "[::1]:8080" close is 4, so the host is "::1" and rest is ":8080"; with an empty rest p
    // keeps the default.
    if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && ParsePort(rest.mid(1), &p))) return false;
    *host = value.mid(1, close - 1);
    *port = p;
    return true;
  }
  const qsizetype colon = value.indexOf(QLatin1Char(':'));
  // No colon, or more than one as in a bare "::1": the whole value is the host.
  if (colon < 0 || value.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
    *host = value;
    *port = defaultPort;
    return true;
  }
  int p = 0;
  if (colon == 0 || !ParsePort(value.mid(colon + 1), &p)) return false;
  *host = value.left(colon);
  *port = p;
  return true;
}
