#pragma once
// Files compiled into the program, opened from memory by their registered names.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

namespace plat {

void RegisterEmbeddedFile(const QString& name, const unsigned char* data, std::size_t size);
// The bytes of a registered file without copying them; the name is matched exactly.
std::optional<QByteArray> EmbeddedFile(const QString& name);
int EmbeddedFileCount();

}  // namespace plat
