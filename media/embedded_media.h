#pragma once
#include <cstddef>

struct EmbeddedMediaFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

// The 32 files in registration order, names like "media/font/qor_CourierPolski1941.ttf".
extern const EmbeddedMediaFile EmbeddedMedia[32];

// The program's window icon (PNG), not part of the registered set.
extern const EmbeddedMediaFile EmbeddedProgramIcon;
