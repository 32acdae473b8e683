#pragma once
// The Quake-3 layout of a map's .bsp as far as the preview reads it: the lumps, the surface
// types and the records on disk. Every multi-byte value is little-endian (int 32-bit signed,
// float IEEE 32-bit); the records give the offsets and sizes of their fields, and the bytes are
// decoded through platform/system/bytes.h at the offsets of these fields (offsetof).
#include <cstdint>

namespace bsp_format {

// The lumps the reader takes, by their number in the directory.
enum Lump : int {
  kEntityLump = 0,
  kShaderLump = 1,
  kModelLump = 7,
  kVertexLump = 10,
  kIndexLump = 11,
  kSurfaceLump = 13,
};
// Directory entries in the format, and those the reader reads (it leaves the last).
constexpr int kFormatLumps = 17;
constexpr int kDirectoryEntries = 16;

enum SurfaceType : std::int32_t {
  kPlanar = 1,
  kPatch = 2,
  kTriangleSoup = 3,
  kFlare = 4,
};
// The surfaces the preview builds: those that are triangles through the index list.
constexpr bool BuildsTriangles(std::int32_t type) { return type == kPlanar || type == kTriangleSoup; }

struct LumpEntry {
  std::int32_t offset;
  std::int32_t length;  // bytes
};
static_assert(sizeof(LumpEntry) == 8);

struct Header {
  char magic[4];
  std::int32_t version;
  LumpEntry lumps[kDirectoryEntries];
};
static_assert(sizeof(Header) == 8 + kDirectoryEntries * 8);

struct ShaderRecord {
  char name[64];  // padded with zero bytes
  std::int32_t surfaceFlags;
  std::int32_t contentFlags;
};
static_assert(sizeof(ShaderRecord) == 72);

struct ModelRecord {
  float mins[3];
  float maxs[3];
  std::int32_t firstSurface;
  std::int32_t surfaceCount;
  std::int32_t firstBrush;
  std::int32_t brushCount;
};
static_assert(sizeof(ModelRecord) == 40);

struct VertexRecord {
  float position[3];
  float texture[2];
  float lightmap[2];
  float normal[3];
  std::uint8_t colour[4];  // red, green, blue, alpha
};
static_assert(sizeof(VertexRecord) == 44);

struct IndexRecord {
  std::int32_t vertex;  // counted from the surface's first vertex
};
static_assert(sizeof(IndexRecord) == 4);

struct SurfaceRecord {
  std::int32_t shader;
  std::int32_t fog;
  std::int32_t type;  // SurfaceType
  std::int32_t firstVertex;
  std::int32_t vertexCount;
  std::int32_t firstIndex;
  std::int32_t indexCount;
  std::int32_t lightmap;
  std::int32_t lightmapX, lightmapY, lightmapWidth, lightmapHeight;
  float lightmapOrigin[3];
  float lightmapVectors[2][3];
  float normal[3];
  std::int32_t patchWidth;
  std::int32_t patchHeight;
};
static_assert(sizeof(SurfaceRecord) == 104);

}  // namespace bsp_format
