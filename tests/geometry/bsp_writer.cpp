/*
 * Turns lists of shaders, models, vertices, indexes and faces into the bytes of one .bsp file. The
 * Add methods append records and hand out positions in those lists; Build() serialises the lists
 * into lumps, lets raw bytes replace whole lumps, lays the lumps out, and only then applies
 * directory overrides. Build() also stores the computed offsets, which LumpOffset() reads back.
 */
#include "tests/geometry/bsp_writer.h"

#include <cstring>

namespace bsp_testing {

namespace {

void PutInt(QByteArray& out, std::int32_t v) {
  // Shifting the unsigned value gives little-endian bytes on every host, also for negative input:
  // 47 becomes 2F 00 00 00.
  const auto u = std::uint32_t(v);
  const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
  out.append(b, 4);
}

void PutFloat(QByteArray& out, float f) {
  std::int32_t v;
  std::memcpy(&v, &f, 4);
  PutInt(out, v);
}

void PutByte(QByteArray& out, std::uint8_t b) { out.append(char(b)); }

}  // namespace

QByteArray ShaderBytes(const std::vector<Shader>& shaders) {
  QByteArray out;
  for (const Shader& s : shaders) {
    QByteArray name = s.name.left(64);
    // A name of 64 bytes or more fills the field and has no terminating zero.
    name.append(QByteArray(64 - name.size(), '\0'));
    out += name;
    PutInt(out, s.flags);
    PutInt(out, s.contents);
  }
  return out;
}

QByteArray VertexBytes(const std::vector<Vertex>& vertices) {
  QByteArray out;
  // Ten floats and four colour bytes make 44 bytes per vertex.
  out.reserve(qsizetype(vertices.size()) * 44);
  for (const Vertex& v : vertices) {
    for (float f : {v.x, v.y, v.z, v.s, v.t, v.lmS, v.lmT, v.nx, v.ny, v.nz}) PutFloat(out, f);
    for (std::uint8_t b : {v.r, v.g, v.b, v.a}) PutByte(out, b);
  }
  return out;
}

Vertex At(float x, float y, float z) {
  Vertex v;
  v.x = x, v.y = y, v.z = z;
  return v;
}

QByteArray EntityBlock(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
  QByteArray out = "{\n";
  for (const auto& [key, value] : pairs) out += "\"" + key + "\" \"" + value + "\"\n";
  out += "}\n";
  return out;
}

int BspWriter::AddShader(const QByteArray& name, std::int32_t flags, std::int32_t contents) {
  shaders.push_back({name, flags, contents});
  return int(shaders.size()) - 1;
}

int BspWriter::AddFace(int shader, const std::vector<Vertex>& corners, int type) {
  std::vector<std::int32_t> idx;
  // Corner i gets index i, so no vertex is shared.
  for (std::size_t i = 0; i < corners.size(); ++i) idx.push_back(std::int32_t(i));
  return AddIndexedFace(shader, corners, idx, type);
}

int BspWriter::AddIndexedFace(int shader, const std::vector<Vertex>& verts,
                              const std::vector<std::int32_t>& faceIndexes, int type) {
  Face f;
  f.shader = shader;
  f.type = type;
  // Both starts are read before the append. After a first face of three vertices the next has
  // firstVert 3, while its own indexes still count from 0.
  f.firstVert = std::int32_t(vertices.size());
  f.numVerts = std::int32_t(verts.size());
  f.firstIndex = std::int32_t(indexes.size());
  f.numIndexes = std::int32_t(faceIndexes.size());
  vertices.insert(vertices.end(), verts.begin(), verts.end());
  indexes.insert(indexes.end(), faceIndexes.begin(), faceIndexes.end());
  faces.push_back(f);
  return int(faces.size()) - 1;
}

void BspWriter::AddModel(int firstFace, int count) {
  Model m;
  m.firstFace = firstFace;
  m.numFaces = count;
  models.push_back(m);
}

QByteArray BspWriter::Build() const {
  std::array<QByteArray, 17> lumps;
  lumps[kEntities] = entities;
  lumps[kShaders] = ShaderBytes(shaders);
  for (const Model& m : models) {
    for (float f : m.min) PutFloat(lumps[kModels], f);
    for (float f : m.max) PutFloat(lumps[kModels], f);
    for (std::int32_t v : {m.firstFace, m.numFaces, m.firstBrush, m.numBrushes}) PutInt(lumps[kModels], v);
  }
  lumps[kVertices] = VertexBytes(vertices);
  for (std::int32_t i : indexes) PutInt(lumps[kIndexes], i);
  for (const Face& f : faces) {
    QByteArray& o = lumps[kSurfaces];
    for (std::int32_t v : {f.shader, f.fog, f.type, f.firstVert, f.numVerts, f.firstIndex, f.numIndexes, f.lightmap})
      PutInt(o, v);
    o.append(QByteArray(64, '\0'));
    PutInt(o, f.patchWidth);
    PutInt(o, f.patchHeight);
  }
  // Replacement comes before the layout, so the new size moves all later lumps.
  for (const auto& [lump, bytes] : rawLumps) lumps[std::size_t(lump)] = bytes;

  QByteArray out = "IBSP";
  PutInt(out, 47);
  // Magic and version take 8 bytes, the 17 directory entries 8 each: the first lump starts at 144.
  const std::int32_t headerSize = 8 + 17 * 8;
  std::int32_t at = headerSize;
  std::array<std::pair<std::int32_t, std::int32_t>, 17> dir;
  for (int i = 0; i < 17; ++i) {
    dir[std::size_t(i)] = {at, std::int32_t(lumps[std::size_t(i)].size())};
    offsets_[std::size_t(i)] = at;
    at += std::int32_t(lumps[std::size_t(i)].size());
  }
  // An override changes only the written entry; the lump's bytes and offsets_ stay as computed.
  for (const auto& [lump, entry] : directory) dir[std::size_t(lump)] = entry;
  for (const auto& [offset, length] : dir) {
    PutInt(out, offset);
    PutInt(out, length);
  }
  for (const QByteArray& l : lumps) out += l;
  out += trailing;
  return out;
}

std::int32_t BspWriter::LumpOffset(int lump) const {
  // Building again brings offsets_ up to date with the present lists.
  Build();
  return offsets_[std::size_t(lump)];
}

}  // namespace bsp_testing
