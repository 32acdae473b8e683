/*
 * Maps names to memory blocks in a table built on first use, so registration can run during static
 * initialisation.
 */
#include "platform/system/embedded.h"

#include <QHash>

namespace plat {

namespace {
struct Block {
  const unsigned char* data;
  std::size_t size;
};
QHash<QString, Block>& Registry() {
  static QHash<QString, Block> r;
  return r;
}
}  // namespace

void RegisterEmbeddedFile(const QString& name, const unsigned char* data, std::size_t size) {
  Registry().insert(name, Block{data, size});
}

std::optional<QByteArray> EmbeddedFile(const QString& name) {
  auto it = Registry().constFind(name);
  if (it == Registry().constEnd()) return std::nullopt;
  // The array just points at the registered memory, which must outlive it and its shared copies.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(it->data), qsizetype(it->size));
}

int EmbeddedFileCount() { return int(Registry().size()); }

}  // namespace plat
