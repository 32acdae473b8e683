// Arena text of any bytes through the five key functions and the title clean-up.
#include <cstddef>
#include <cstdint>

#include "catalogue/arena.h"
#include "catalogue/clean_text.h"
#include "platform/system/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  auto stream = plat::MemoryStream(bytes);
  const QString text = ReadArena(stream.get(), QStringLiteral("fuzz"), 0);
  if (text.size() != qsizetype(std::min<qint64>(qint64(size), kMaxArenaBytes))) __builtin_trap();
  const QString title = ArenaLongname(text);
  const QString briefing = ArenaBriefing(text);
  if (briefing.isEmpty()) __builtin_trap();  // an empty briefing becomes the default text
  if (title.size() > kMaxArenaValueChars * 2) __builtin_trap();
  ArenaMapX(text);
  ArenaMapY(text);
  ArenaTimelimit(text);
  // The clean-up on the raw text too, and on text beyond 8 bits.
  if (size <= 4096) {
    CleanText(text);
    CleanText(QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
  }
  return 0;
}
