#pragma once
// Entities of a map's entity text: one TBSPentity per block, held in BSP_EntityList while the
// map is read. The parser operations themselves are TBSP members (geometry/bsp.h).
#include <QString>
#include <memory>

#include "geometry/bsp.h"
#include "platform/scene/scene.h"

class TBSPentity : public TBSP {
 public:
  QString ClassName;
  QString target;
  QString targetname;
  int spawnflags = 0;
  QString model;
  float Scale = 0;
  float angle = 0;
  float pitch = 0;
  float yaw = 0;
  float roll = 0;
  float x = 0;  // scene axes: y is the height, z the file's y
  float y = 0;
  float z = 0;
  int r = 0, g = 0, b = 0;

  // A new entity, appended to BSP_EntityList.
  static std::shared_ptr<TBSPentity> New();
  // Takes this entity out of BSP_EntityList; the object lives on while referenced.
  void Remove();
};

// Declared record types that the program never creates.
class TBSPTexture : public TBSP {
 public:
  plat::TextureRef id;
  plat::TextureRef nm;
  QString Name;
  // A new record, appended to BSP_TextureList.
  static std::shared_ptr<TBSPTexture> New();
};

class TBSPSurface : public TBSP {
 public:
  plat::Surface* id = nullptr;
  QString texture;
};

// The value of the longest leading part of text that forms a decimal number (leading white
// space skipped, optional sign, digits with an optional point and exponent); 0 without one.
// Independent of the C locale.
double DecimalValue(const QString& text);
