/*
 * Checks how the head of an HTTP response is turned into a body length, and how a host text is
 * split into a name and a port. BytesSource plays the connection: it serves bytes from memory and
 * shows afterwards what was left unread. The parameterised table runs one head per row through
 * ReadCatalogueResponseHead, while the plain tests probe the limits and call ReadHttpLine by
 * itself. The host table at the end needs no byte source.
 */
#include "catalogue/http_fetch.h"

#include <gtest/gtest.h>

namespace {

// Single bytes and blocks are taken through the same position, so a reader may mix the two calls
// and still see each byte once.
class BytesSource : public HttpByteSource {
 public:
  explicit BytesSource(QByteArray b) : bytes_(std::move(b)) {}
  // The cast keeps bytes from 0x80 up apart from the end mark: 0xff comes back as 255, where a
  // signed char would give -1.
  int NextByte() override { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }
  QByteArray NextBytes(qint64 n) override {
    // mid() stops at the end of the array, so a request for more than is left gives the rest, and
    // the position moves by what was really handed out.
    QByteArray out = bytes_.mid(pos_, qsizetype(n));
    pos_ += out.size();
    return out;
  }
  QByteArray Rest() const { return bytes_.mid(pos_); }

 private:
  QByteArray bytes_;
  qsizetype pos_ = 0;
};

struct Case {
  const char* name;
  QByteArray response;
  // The expected return value; 0 covers both a stated length of zero and a head that is not
  // accepted.
  qint64 length;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ResponseHead : public ::testing::TestWithParam<Case> {};

TEST_P(ResponseHead, GivesBodyLength) {
  BytesSource in(GetParam().response);
  EXPECT_EQ(ReadCatalogueResponseHead(in), GetParam().length);
}

// The status line and the header name are matched exactly, including case. In WrapsNot the length
// is 2^32 + 500, which would come out as 500 if it passed through 32 bits; Huge is held at the
// largest qint64 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseHead,
    ::testing::Values(Case{"Plain", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n", 500},
                      Case{"LfOnly", "HTTP/1.1 200 OK\nContent-Length: 7\n\n", 7},
                      Case{"CrInside", "HTTP/1.1 2\r00 OK\r\nContent-Length: 1\r2\r\n\r\n",
                           12},  // CR bytes are dropped
                      Case{"Http10", "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n", 0},
                      Case{"ReasonCase", "HTTP/1.1 200 ok\r\nContent-Length: 500\r\n\r\n", 0},
                      Case{"NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 500\r\n\r\n", 0},
                      Case{"TrailingBlank", "HTTP/1.1 200 OK \r\nContent-Length: 500\r\n\r\n", 0},
                      Case{"LowerCaseHeader", "HTTP/1.1 200 OK\r\ncontent-length: 500\r\n\r\n", 0},
                      Case{"NoBlankAfterColon", "HTTP/1.1 200 OK\r\nContent-Length:500\r\n\r\n", 0},
                      Case{"ThreeBlanks", "HTTP/1.1 200 OK\r\nContent-Length:   500\r\n\r\n", 500},
                      Case{"Zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
                      Case{"Negative", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", -5},
                      Case{"DigitsThenText", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", 12},
                      Case{"NoDigits", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", 0},
                      Case{"LaterWins", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX: y\r\nContent-Length: 9\r\n\r\n", 9},
                      Case{"AfterBlankLineIgnored", "HTTP/1.1 200 OK\r\n\r\nContent-Length: 9\r\n\r\n", 0},
                      Case{"NoHeaders", "HTTP/1.1 200 OK\r\n", 0},
                      Case{"EndsInsideHeaders", "HTTP/1.1 200 OK\r\nContent-Length: 33", 33}, Case{"Empty", "", 0},
                      Case{"Huge", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
                           std::numeric_limits<qint64>::max()},
                      Case{"WrapsNot", "HTTP/1.1 200 OK\r\nContent-Length: 4294967796\r\n\r\n", 4294967796LL}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ResponseHead, LeavesTheBodyUnread) {
  BytesSource in("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nBODYmore");
  ASSERT_EQ(ReadCatalogueResponseHead(in), 4);
  EXPECT_EQ(in.Rest(), QByteArray("BODYmore"));
}

// The length of 4 is read before the limit is reached, yet the result is 0: running over the line
// limit overrides a length already found.
TEST(ResponseHead, EndlessHeadIsRefused) {
  QByteArray r = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n";
  for (int i = 0; i < kMaxHttpHeaderLines + 5; ++i) r += "X-Filler: 1\r\n";
  r += "\r\nBODY";
  BytesSource in(r);
  EXPECT_EQ(ReadCatalogueResponseHead(in), 0);
}

TEST(ResponseHead, OverlongLinesAreCut) {
  bool ended = false;
  // The line is three times the limit. The first read returns the part up to the limit, and the
  // second returns "next", so the surplus was consumed and not handed out as a further line.
  BytesSource in(QByteArray(kMaxHttpLineBytes * 3, 'a') + "\nnext\n");
  EXPECT_EQ(ReadHttpLine(in, &ended).size(), kMaxHttpLineBytes);
  EXPECT_FALSE(ended);
  EXPECT_EQ(ReadHttpLine(in, &ended), "next");
  // An empty result alone could also be a blank line; the flag is what tells the end of the input
  // apart.
  EXPECT_EQ(ReadHttpLine(in, &ended), "");
  EXPECT_TRUE(ended);
}

TEST(ResponseHead, BytesAboveAsciiBecomeLatin1) {
  bool ended = false;
  BytesSource in(QByteArray("\xe9\xff\x01\n"));
  // 0xff has to arrive as U+00FF and must not be taken for the end of the input.
  EXPECT_EQ(ReadHttpLine(in, &ended), QString::fromLatin1("\xe9\xff\x01"));
}

}  // namespace

namespace {

struct HostCase {
  const char* value;
  bool valid;
  const char* host;
  int port;
};

TEST(DownloadHost, NamesAPortOrNot) {
  for (const HostCase& c : {
           HostCase{"localhost", true, "localhost", 80},
           HostCase{"example.org:8080", true, "example.org", 8080},
           HostCase{"127.0.0.1:1", true, "127.0.0.1", 1},
           HostCase{"127.0.0.1:65535", true, "127.0.0.1", 65535},
           HostCase{"127.0.0.1:080", true, "127.0.0.1", 80},
           HostCase{"[::1]", true, "::1", 80},
           HostCase{"[::1]:8080", true, "::1", 8080},
           HostCase{"::1", true, "::1", 80},  // a bare IPv6 address names no port
           HostCase{"host:", false, "", 0},
           HostCase{"host:0", false, "", 0},
           HostCase{"host:65536", false, "", 0},
           HostCase{"host:99999999999999999999", false, "", 0},
           HostCase{"host:80x", false, "", 0},
           HostCase{"host:+80", false, "", 0},
           HostCase{"host:-80", false, "", 0},
           HostCase{":80", false, "", 0},
           HostCase{"[::1", false, "", 0},
           HostCase{"[::1]x", false, "", 0},
           HostCase{"[::1]:", false, "", 0},
           HostCase{"[]:80", false, "", 0},
       }) {
    // No valid row expects these start values, so an accepted text that leaves an output unwritten
    // fails the comparison. For refused texts the outputs are not looked at.
    QString host = "unchanged";
    int port = -1;
    EXPECT_EQ(SplitDownloadHost(QString::fromLatin1(c.value), 80, &host, &port), c.valid) << c.value;
    if (c.valid) {
      EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.value;
      EXPECT_EQ(port, c.port) << c.value;
    }
  }
}

}  // namespace
