// Real Quake-3-layout maps: the GPL maps of Debian's openarena-088-data, read through the
// real zip reader.
#include <QRegularExpression>
#include <cmath>
#include <cstdint>

#include "tests/geometry/geometry_fixture.h"

namespace bsp_testing {
namespace {

const QString kPak = QStringLiteral("/usr/share/games/openarena/baseoa/pak6-patch088.pk3");

class OpenArenaTest : public GeometryTest {};

TEST_F(OpenArenaTest, EveryMapIsAcceptedWithAPlausiblePreview) {
  if (!reader_.Open(kPak)) GTEST_SKIP() << "openarena-088-data is not installed";
  QStringList names;
  const QRegularExpression bsp(QStringLiteral("^maps/([^/]+)\\.bsp$"), QRegularExpression::CaseInsensitiveOption);
  reader_.ForEachEntry([&](const QString& stored) {
    const auto m = bsp.match(stored);
    if (m.hasMatch()) names << m.captured(1);
    return true;
  });
  ASSERT_GE(names.size(), 5);

  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(reader_.Open(kPak));
    auto map = LoadOpen(name, SelectionExcludes());
    const TBSP& b = *map;
    ASSERT_TRUE(outcome_.Built()) << outcome_.problem.toStdString();
    EXPECT_EQ(b.BSP_Header, QStringLiteral("IBSP"));
    EXPECT_EQ(b.BSP_Version, 46);
    EXPECT_GT(b.BSP_Tris, 1000);
    EXPECT_EQ(b.BSP_Vert, 3 * b.BSP_Tris);
    EXPECT_EQ(TotalTriangles(Selection.PreviewSolid), b.BSP_Tris);
    EXPECT_EQ(TotalTriangles(Selection.PreviewColoured), b.BSP_Tris);
    EXPECT_EQ(TotalVertices(Selection.PreviewColoured), b.BSP_Vert);
    EXPECT_GT(b.BSP_EntityCount, 10);
    EXPECT_TRUE(b.BSP_EntityList.empty());

    // The box holds the origin; the offsets put the middle of the horizontal extent at it.
    EXPECT_LE(b.BSP_MinX, 0);
    EXPECT_GE(b.BSP_MaxX, 0);
    EXPECT_LE(b.BSP_MinY, 0);
    EXPECT_GE(b.BSP_MaxY, 0);
    EXPECT_LE(b.BSP_MinZ, 0);
    EXPECT_GE(b.BSP_MaxZ, 0);
    EXPECT_GT(b.BSP_MapSizeX, 256);
    EXPECT_GT(b.BSP_MapSizeY, 256);
    EXPECT_LE(std::abs(b.BSP_X1 + b.BSP_X2 + 2 * b.BSP_OffX), 1);
    EXPECT_LE(std::abs(b.BSP_Y1 + b.BSP_Y2 + 2 * b.BSP_OffZ), 1);

    for (int s = 1; s <= Selection.PreviewSolid->CountSurfaces(); ++s) {
      const plat::Surface* surface = Selection.PreviewSolid->GetSurface(s);
      EXPECT_LE(surface->CountVertices(), 65536);
      for (int v = 0; v < surface->CountVertices(); v += 97) {
        const plat::Vec3 n = surface->VertexNormal(v);
        ASSERT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0, 1e-5);
        // Scene y is the file's height: every corner lies within the height bounds.
        const plat::Vec3 p = surface->VertexCoords(v);
        ASSERT_GE(p.y, b.BSP_MinZ);
        ASSERT_LE(p.y, b.BSP_MaxZ);
      }
    }
  }
}

std::uint64_t Fnv(std::uint64_t h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::uint64_t MeshHash(const plat::Mesh* m) {
  std::uint64_t h = 14695981039346656037ull;
  for (int s = 1; s <= m->CountSurfaces(); ++s) {
    const plat::Surface* surface = m->GetSurface(s);
    h = Fnv(h, surface->Vertices().data(), surface->Vertices().size() * sizeof(plat::Surface::Vertex));
    h = Fnv(h, surface->Indices().data(), surface->Indices().size() * sizeof(std::uint32_t));
    const int n = surface->CountVertices();
    h = Fnv(h, &n, sizeof n);
  }
  return h;
}

// What the reader built for every map of the archive, vertex for vertex: counts, box and a hash
// of each mesh's vertex and index arrays, recorded from an earlier build of the reader. A
// change in the reader or the assembly that alters any preview shows here.
TEST_F(OpenArenaTest, MeshesMatchTheirRecordedFingerprints) {
  if (!reader_.Open(kPak)) GTEST_SKIP() << "openarena-088-data is not installed";
  struct Row {
    const char* name;
    int tris, verts, surfaces;
    float box[6];  // min x, y, z, max x, y, z
    std::uint64_t solid, coloured, markers;
  };
  const Row rows[] = {
      // clang-format off
      {"aggressor", 3263, 9789, 1, {-736, -416, -256, 640, 1072, 576}, 0xfd4bb66a3c567e79ull, 0x4a3545ece25877c8ull, 0x4d25767f9dce13f5ull},
      {"am_galmevish2", 13360, 40080, 1, {-1024, -1536, -768, 1024, 1536, 640}, 0xac307c1f60399ce4ull, 0xc4ed4977624d0270ull, 0x7df61095261f1136ull},
      {"am_lavaarena", 3565, 10695, 1, {-2080, -1888, -192, 1536, 2752, 528}, 0x6bd5a5b9f71a7674ull, 0x85bb708881b0dae1ull, 0x57c399de134647cfull},
      {"am_lavactf", 2424, 7272, 1, {-1792, -1600, -343, 1792, 1600, 402}, 0x1be11aefadbd3fcbull, 0xe17007cf601e6e0bull, 0x082a10d489cf293full},
      {"am_lavactfxl", 7356, 22068, 1, {-2592.00024, -3616, -192, 2592, 3616, 528}, 0x185b3701b48bd774ull, 0xe12909b5ba21a808ull, 0x202346e59f11e1dfull},
      {"am_mckinleyish2", 16452, 49356, 1, {-1280, -2560, -1024, 1280, 2560, 512}, 0x53a3004afb7f332bull, 0xfd20dfc558d03aa7ull, 0x368c8a83544977daull},
      {"am_spacecont", 9151, 27453, 1, {-904, -1420, -1536, 1472, 1164, 448}, 0x8e35c068860d5f4cull, 0xa4175fe492c01d1dull, 0x4d25767f9dce13f5ull},
      {"am_thornish", 17108, 51324, 1, {-512, -1792, -896, 1536, 1792, 630}, 0x1eba0024e9d69100ull, 0x323b4948f8d044c0ull, 0x891b50b65bf19dfcull},
      {"am_underworks2", 19285, 57855, 1, {-1536, -1280, -580, 1536, 1536, 320}, 0x7ba11e693a528088ull, 0x0610f51dab1484e5ull, 0x42397795b6f0406full},
      {"cbctf1", 4385, 13155, 1, {-1184, -1504, -1083, 8160, 1504, 1216}, 0x08df20c95a736f3eull, 0xd285913bd8613cfbull, 0x25c45f30c71ce264ull},
      {"czest1dm", 14972, 44916, 1, {-1272, -280, -320, 2208, 1712, 832}, 0xf52cd385d22e6c9full, 0x59b6d4913a31d973ull, 0x7300cc11d768975bull},
      {"czest2ctf", 37140, 111420, 2, {-528, -9568, -1024, 528, 9568, 1088.125}, 0x98da0b63450a4a9bull, 0xfd5183553ece3ac7ull, 0xde87affb908211f4ull},
      {"czest3ctf", 22115, 66345, 2, {-3136, -1984, -192, 3136, 1984, 768}, 0x3364c19af2e7b1c7ull, 0x848ecb2c03110da6ull, 0x7745dbf989e972dfull},
      {"delta", 6456, 19368, 1, {0, 0, -21.2626495, 4496, 1526.625, 2020}, 0xf8a31c81bb051015ull, 0x5643945a652d13a1ull, 0x5aa6be24ef4645efull},
      {"mlca1", 19011, 57033, 1, {-1984, -1344, 0, 1600, 1472, 1168}, 0xdeac14ad2502d771ull, 0x97c37244853962d8ull, 0x14d35bb42a61a49full},
      {"mlctf1beta", 8435, 25305, 1, {-896, -512, 0, 1280, 4992, 864}, 0x3980bdc7a697642dull, 0xae7e25c8fd261140ull, 0x225af7dc1d6e6553ull},
      {"oasago1", 16558, 49674, 1, {-1280, -2632, -256, 1280, 2632, 384}, 0xedb4364c1325c39dull, 0x7c9ffb5e04d809c1ull, 0xd5f74a99298cf7f8ull},
      {"oasago2", 15469, 46407, 1, {-2656, -2552, -192, 2528, 2552, 1152}, 0xba6469996600faeeull, 0xa5200ae57947b893ull, 0x2c5fbe4d03c11266ull},
      {"oa_bases3", 2370, 7110, 1, {-720, -1504, -576, 3984, 608, 592}, 0x9fe2c43d2c1a0d0aull, 0x3ecca0fc1dc9b24eull, 0x1a40d2994dadc382ull},
      {"oa_bases3p3ta", 8205, 24615, 1, {-992, -2432, -480, 992, 2432, 672}, 0xb4ac9dd164243896ull, 0x05addc36c0944bdbull, 0x203c19d6e8307a20ull},
      {"oa_bases3plus3", 8111, 24333, 1, {-992, -2432, -480, 992, 2432, 672}, 0x5ebe46c380cc92ebull, 0x8ad3f2f336ca19eeull, 0x203c19d6e8307a20ull},
      {"oa_bases7", 6644, 19932, 1, {-1856, -640, -640, 5696, 640, 640}, 0xd3d18e675fe6c686ull, 0x03c82b8e3487cbe6ull, 0x5d817e675a161f14ull},
      {"oa_ctf2", 3982, 11946, 1, {0, 0, 0, 3999, 1840, 928.125}, 0x37add3a0f28fe4c8ull, 0x78101c9aee3b8348ull, 0x6c94b3fb229b9157ull},
      {"oa_ctf2old", 3960, 11880, 1, {0, 0, 0, 3999, 1824, 928.125}, 0x757cd0c20e242047ull, 0x955d902f1e5dff73ull, 0xcef56694e6482cb2ull},
      {"oa_ctf4ish", 4490, 13470, 1, {-2384, -980.875, -11, 2384, 1002.5, 2039}, 0x1c9f1001526834f1ull, 0x7ad77b356cdcb1c1ull, 0xf1069f505ca42c52ull},
      {"oa_koth1", 8078, 24234, 1, {-1320, -1776, -1280, 1157.26562, 1312, 896}, 0x412c0b1f0c4e1a8full, 0x052f3e5265474137ull, 0x0c433e542e52729bull},
      {"oa_koth2", 7873, 23619, 1, {-1920, -896, -3208, 1024, 1920, 2496}, 0xbffd3bee03f190a1ull, 0x5d78319dc6f5199cull, 0x4d25767f9dce13f5ull},
      {"oa_minia", 8984, 26952, 1, {-1120, -1080, -56, 1184, 1144, 992}, 0xe06293bc72b9281aull, 0x67cd08ae59e4f19aull, 0xc7a7984a26be55afull},
      {"oa_shouse", 6461, 19383, 1, {-2048, -2048, -64, 2048, 2048, 1024}, 0x5507960d1c0570d3ull, 0x86c5ecb3b900efaeull, 0x4d25767f9dce13f5ull},
      {"oa_spirit3", 14161, 42483, 1, {-768, -704, -352, 1280, 3776, 1144}, 0x6980454d766d1d42ull, 0x3ee4db53a49c7d37ull, 0x5d76cc308ede66b1ull},
      {"oa_thor", 29507, 88521, 2, {-520, -1416, -264, 5640, 1416, 1008}, 0xdd4e6b9b363d9ecbull, 0xcde80e5c9af8070aull, 0xfde1dadcf5f08030ull},
      {"ps37ctf2", 1861, 5583, 1, {-1280, -1416, -608, 1824, 1192, 720}, 0xc50793e5e24076a8ull, 0xb8951ca7ae66ce59ull, 0xd256f28008cf6e8aull},
      {"ps9ctf", 4740, 14220, 1, {-4480, -1280, -192, 1792, 1024, 608}, 0x058d01da24129c95ull, 0xeb820d9af08e68bdull, 0x27cd5e8b284aa0a9ull},
      {"pul1ctf", 9112, 27336, 1, {-1520, -3072, 0, 1520, 3072, 896}, 0x3d2b0e25edd69e08ull, 0xaf7761efeadc846cull, 0x05f9b049c1d3aaf4ull},
      {"pul1duel-oa", 11012, 33036, 1, {-944, -464, -112, 1216, 1296, 864}, 0xe1afed226ee074acull, 0x1378c15dbeb08838ull, 0x4d25767f9dce13f5ull},
      {"pxlfan", 6189, 18567, 1, {-1088, -1264, -528, 1296, 896, 1184}, 0x3c7e0e0a7ed7fe66ull, 0xe47f07b7fd5e9bebull, 0x4d25767f9dce13f5ull},
      {"sleekgrinder", 11104, 33312, 1, {-448, -1272, -576, 1856, 1136, 512}, 0xcba7464caa77e283ull, 0x6662131a88bfee8bull, 0x4d25767f9dce13f5ull},
      {"slimefac", 6923, 20769, 1, {-1216, -952, -128, 1328, 1088, 992}, 0x9106e4e6ace07c7dull, 0xcc94528c4c6f6168ull, 0x6b2add35cc35d521ull},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(reader_.Open(kPak));
    auto map = LoadOpen(QString::fromLatin1(r.name), SelectionExcludes());
    ASSERT_TRUE(outcome_.Built());
    const TBSP& b = *map;
    EXPECT_EQ(b.BSP_Tris, r.tris);
    EXPECT_EQ(b.BSP_Vert, r.verts);
    EXPECT_EQ(Selection.PreviewSolid->CountSurfaces(), r.surfaces);
    const float box[6] = {b.BSP_MinX, b.BSP_MinY, b.BSP_MinZ, b.BSP_MaxX, b.BSP_MaxY, b.BSP_MaxZ};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], r.box[i]) << i;
    EXPECT_EQ(MeshHash(Selection.PreviewSolid), r.solid);
    EXPECT_EQ(MeshHash(Selection.PreviewColoured), r.coloured);
    EXPECT_EQ(MeshHash(Selection.PreviewMarkers), r.markers);
  }
}

}  // namespace
}  // namespace bsp_testing
