/*
 * Int32At and FloatAt test an offset with InRange and only then pass a raw pointer to the LE
 * readers, which check nothing themselves: the caller must guarantee 4 readable bytes at p, or 2
 * for ReadUInt16LE.
 */
#pragma once
// Decoding of file bytes: little-endian integers and floats.
// Every reader checks the offset against the data; out of range gives 0.
#include <QByteArray>
#include <cstdint>
#include <cstring>

namespace plat {

// Compares length with what is left rather than adding it to offset, so huge values can't
// overflow: with 10 bytes, offset 8 and length 4 fail because 4 > 2.
inline bool InRange(const QByteArray& b, qint64 offset, qint64 length) {
  return offset >= 0 && length >= 0 && offset <= b.size() && length <= b.size() - offset;
}

inline std::int32_t ReadInt32LE(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::int32_t(std::uint32_t(u[0]) | (std::uint32_t(u[1]) << 8) | (std::uint32_t(u[2]) << 16) |
                      (std::uint32_t(u[3]) << 24));
}

inline std::uint16_t ReadUInt16LE(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return std::uint16_t(u[0] | (u[1] << 8));
}

inline float ReadFloatLE(const char* p) {
  const std::uint32_t bits = std::uint32_t(ReadInt32LE(p));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

inline std::int32_t Int32At(const QByteArray& b, qint64 offset) {
  return InRange(b, offset, 4) ? ReadInt32LE(b.constData() + offset) : 0;
}

inline float FloatAt(const QByteArray& b, qint64 offset) {
  return InRange(b, offset, 4) ? ReadFloatLE(b.constData() + offset) : 0.0f;
}

}  // namespace plat
