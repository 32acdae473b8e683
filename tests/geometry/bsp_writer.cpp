/*
 * Turns in-memory lists of shaders, models, vertices, indexes and faces into the bytes of a
 * complete .bsp file. The Add methods append to those public lists, which a test may also edit
 * directly, and Build converts each list to its lump. Raw replacements go in before the offsets
 * are computed and directory overrides after, so a replaced lump is still described correctly
 * while an override can contradict the data. Build is const but stores the computed offsets in
 * offsets_, from which LumpOffset answers.
 */
#include "tests/geometry/bsp_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace bsp_testing {

namespace {

using namespace bsp_format;

// A record as the file holds it: the test machines are little-endian, as the format is.
template <typename Record>
void Append(QByteArray& out, const Record& record) {
  // The record's memory is copied out unchanged, so a big-endian build would write swapped fields;
  // it fails to compile instead.
  static_assert(std::endian::native == std::endian::little);
  out.append(reinterpret_cast<const char*>(&record), qsizetype(sizeof record));
}

}  // namespace

QByteArray ShaderBytes(const std::vector<Shader>& shaders) {
  QByteArray out;
  for (const Shader& s : shaders) {
    ShaderRecord r{};
    // At most the field's size is copied. The record starts zeroed, so a shorter name ends in zero
    // bytes, while one that fills the field has no terminator.
    std::memcpy(r.name, s.name.constData(), std::size_t(std::min<qsizetype>(s.name.size(), sizeof r.name)));
    r.surfaceFlags = s.flags;
    r.contentFlags = s.contents;
    Append(out, r);
  }
  return out;
}

QByteArray VertexBytes(const std::vector<Vertex>& vertices) {
  QByteArray out;
  out.reserve(qsizetype(vertices.size()) * qsizetype(sizeof(VertexRecord)));
  for (const Vertex& v : vertices)
    Append(out, VertexRecord{{v.x, v.y, v.z}, {v.s, v.t}, {v.lmS, v.lmT}, {v.nx, v.ny, v.nz}, {v.r, v.g, v.b, v.a}});
  return out;
}

Vertex At(float x, float y, float z) {
  Vertex v;
  v.x = x, v.y = y, v.z = z;
  return v;
}

QByteArray EntityBlock(const std::vector<std::pair<QByteArray, QByteArray>>& pairs) {
  QByteArray out = "{\n";
  // Nothing is escaped: a brace or quotation mark inside a value goes into the text as it is,
  // which lets tests build awkward blocks.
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
  // No corner is shared, so the indexes simply count up: six corners give 0 to 5, two triangles.
  for (std::size_t i = 0; i < corners.size(); ++i) idx.push_back(std::int32_t(i));
  return AddIndexedFace(shader, corners, idx, type);
}

int BspWriter::AddIndexedFace(int shader, const std::vector<Vertex>& verts,
                              const std::vector<std::int32_t>& faceIndexes, int type) {
  Face f;
  f.shader = shader;
  f.type = type;
  // Both starts must be read before the inserts below. With 4 vertices already stored, firstVert
  // is 4, while the face's own indexes still count from 0.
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
  // A lump that nothing fills stays empty and still gets a directory entry, with length 0.
  std::array<QByteArray, kFormatLumps> lumps;
  lumps[kEntities] = entities;
  lumps[kShaders] = ShaderBytes(shaders);
  for (const Model& m : models)
    Append(lumps[kModels], ModelRecord{{m.min[0], m.min[1], m.min[2]},
                                       {m.max[0], m.max[1], m.max[2]},
                                       m.firstFace,
                                       m.numFaces,
                                       m.firstBrush,
                                       m.numBrushes});
  lumps[kVertices] = VertexBytes(vertices);
  for (std::int32_t i : indexes) Append(lumps[kIndexes], IndexRecord{i});
  for (const Face& f : faces) {
    SurfaceRecord r{};
    r.shader = f.shader, r.fog = f.fog, r.type = f.type;
    r.firstVertex = f.firstVert, r.vertexCount = f.numVerts;
    r.firstIndex = f.firstIndex, r.indexCount = f.numIndexes;
    r.lightmap = f.lightmap;
    r.patchWidth = f.patchWidth, r.patchHeight = f.patchHeight;
    Append(lumps[kSurfaces], r);
  }
  for (const auto& [lump, bytes] : rawLumps) lumps[std::size_t(lump)] = bytes;

  // The header as the reader takes it, then the format's last directory entry.
  constexpr auto kHeaderSize = std::int32_t(sizeof(Header) + sizeof(LumpEntry));
  std::array<LumpEntry, kFormatLumps> dir{};
  std::int32_t at = kHeaderSize;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    // Lumps follow each other without padding: if the first two hold 10 and 20 bytes, the third
    // starts at kHeaderSize + 30.
    dir[i] = {at, std::int32_t(lumps[i].size())};
    offsets_[i] = at;
    at += std::int32_t(lumps[i].size());
  }
  // Only the directory changes here; the lump bytes stay in place and offsets_ keeps the computed
  // values.
  for (const auto& [lump, entry] : directory) dir[std::size_t(lump)] = {entry.first, entry.second};
  Header header{};
  std::memcpy(header.magic, "IBSP", sizeof header.magic);
  header.version = 47;
  std::copy_n(dir.begin(), kDirectoryEntries, header.lumps);
  QByteArray out;
  Append(out, header);
  Append(out, dir[kFormatLumps - 1]);
  for (const QByteArray& l : lumps) out += l;
  out += trailing;
  return out;
}

std::int32_t BspWriter::LumpOffset(int lump) const {
  // Builds afresh so that the offsets match the lists as they are now; the bytes are dropped.
  Build();
  return offsets_[std::size_t(lump)];
}

}  // namespace bsp_testing
