// Any bytes as the server's answer to the catalogue request.
#include <cstddef>
#include <cstdint>

#include "catalogue/http_fetch.h"

namespace {
class Bytes : public HttpByteSource {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  int NextByte() override { return pos_ < n_ ? d_[pos_++] : -1; }
  QByteArray NextBytes(qint64 n) override {
    const size_t take = std::min<size_t>(size_t(std::max<qint64>(n, 0)), n_ - pos_);
    QByteArray out(reinterpret_cast<const char*>(d_ + pos_), qsizetype(take));
    pos_ += take;
    return out;
  }
  size_t Left() const { return n_ - pos_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  const qint64 length = ReadCatalogueResponseHead(in);
  if (length > 0) {
    // As the download copies it: in bounded pieces, never more than the length.
    qint64 remaining = std::min<qint64>(length, qint64(64) << 20);
    while (remaining > 0) {
      const size_t before = in.Left();
      const QByteArray chunk = in.NextBytes(std::min<qint64>(remaining, 64 * 1024));
      if (chunk.isEmpty()) break;
      if (size_t(chunk.size()) != before - in.Left()) __builtin_trap();
      remaining -= chunk.size();
    }
  }
  return 0;
}
