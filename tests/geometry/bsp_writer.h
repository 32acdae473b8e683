#pragma once
// Writes synthetic .bsp files (the layout of geometry/bsp_format.h) for the geometry reader's
// tests: the whole 17-entry lump directory, then the lumps back to back. Any lump can be
// replaced by raw bytes and any directory entry overridden after the layout, to build damaged
// files.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "geometry/bsp_format.h"

namespace bsp_testing {

struct Vertex {
  float x = 0, y = 0, z = 0;  // file axes, z up
  float s = 0, t = 0;
  float lmS = 0, lmT = 0;
  float nx = 0, ny = 0, nz = 1;
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct Shader {
  QByteArray name;  // padded with zero bytes to 64
  std::int32_t flags = 0, contents = 0;
};

struct Model {
  std::array<float, 3> min{0, 0, 0}, max{0, 0, 0};
  std::int32_t firstFace = 0, numFaces = 0, firstBrush = 0, numBrushes = 0;
};

struct Face {
  std::int32_t shader = 0, fog = -1, type = bsp_format::kPlanar;
  std::int32_t firstVert = 0, numVerts = 0, firstIndex = 0, numIndexes = 0;
  std::int32_t lightmap = 0;
  std::int32_t patchWidth = 0, patchHeight = 0;
};

enum Lump : int {
  kEntities = bsp_format::kEntityLump,
  kShaders = bsp_format::kShaderLump,
  kModels = bsp_format::kModelLump,
  kVertices = bsp_format::kVertexLump,
  kIndexes = bsp_format::kIndexLump,
  kSurfaces = bsp_format::kSurfaceLump,
};

class BspWriter {
 public:
  QByteArray entities;
  std::vector<Shader> shaders;
  std::vector<Model> models;
  std::vector<Vertex> vertices;
  std::vector<std::int32_t> indexes;
  std::vector<Face> faces;

  // Raw bytes in place of a lump's records.
  std::map<int, QByteArray> rawLumps;
  // Directory entries (offset, length) written in place of the computed ones.
  std::map<int, std::pair<std::int32_t, std::int32_t>> directory;
  // Bytes after the last lump. By default room for the one record that an empty vertex or
  // index lump still reads.
  QByteArray trailing = QByteArray(64, '\0');

  int AddShader(const QByteArray& name, std::int32_t flags = 0, std::int32_t contents = 0);
  // A face of the given type whose triangles are the corners given, three vertices each.
  int AddFace(int shader, const std::vector<Vertex>& corners, int type = bsp_format::kTriangleSoup);
  // A face whose corners share vertices through the index list (indexes relative to the face).
  int AddIndexedFace(int shader, const std::vector<Vertex>& verts, const std::vector<std::int32_t>& faceIndexes,
                     int type = bsp_format::kPlanar);
  // A model over faces [first, first + count).
  void AddModel(int firstFace, int count);
  // One model over every face so far.
  void AddWorldModel() { AddModel(0, int(faces.size())); }

  QByteArray Build() const;
  // Offset of a lump in the last Build(), from the computed layout.
  std::int32_t LumpOffset(int lump) const;

 private:
  mutable std::array<std::int32_t, bsp_format::kFormatLumps> offsets_{};
};

// The records of one lump as bytes.
QByteArray ShaderBytes(const std::vector<Shader>& shaders);
QByteArray VertexBytes(const std::vector<Vertex>& vertices);

Vertex At(float x, float y, float z);
// One entity block as a map compiler writes it: "{", then "key" "value" lines, then "}".
QByteArray EntityBlock(const std::vector<std::pair<QByteArray, QByteArray>>& pairs);

}  // namespace bsp_testing
