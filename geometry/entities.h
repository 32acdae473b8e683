#pragma once
// Entities of a map's entity text: one TBSPentity per block, held in the BSP_EntityList of the
// TBSP that read it until the marker pass. The parser operations themselves are TBSP members
// (geometry/bsp.h).
#include <QString>
#include <memory>

#include "geometry/bsp.h"
#include "platform/scene/scene.h"

class TBSPentity {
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

  // A new entity, appended to `list`.
  static std::shared_ptr<TBSPentity> New(TBSPentityList& list);
  // Takes this entity out of the list it was appended to; the object lives on while
  // referenced. An entity of no list stays as it is.
  void Remove();

 private:
  friend class TBSP;  // releases its entities from its list
  TBSPentityList* list_ = nullptr;
};

// Declared record types that the program never creates.
struct TBSPTexture {
  plat::TextureRef id;
  plat::TextureRef nm;
  QString Name;
};

struct TBSPSurface {
  plat::Surface* id = nullptr;
  QString texture;
};

// The value of the longest leading part of text that forms a decimal number (leading white
// space skipped, optional sign, digits with an optional point and exponent); 0 without one.
// Independent of the C locale.
double DecimalValue(const QString& text);
