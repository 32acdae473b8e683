// Real Quake-3-layout maps: the GPL maps of Debian's openarena-088-data, read through the
// real zip reader.
#include <QRegularExpression>
#include <cmath>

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
    ASSERT_TRUE(b.LoadProblem().isEmpty()) << b.LoadProblem().toStdString();
    EXPECT_EQ(b.BSP_Header, QStringLiteral("IBSP"));
    EXPECT_EQ(b.BSP_Version, 46);
    EXPECT_GT(b.BSP_Tris, 1000);
    EXPECT_EQ(b.BSP_Vert, 3 * b.BSP_Tris);
    EXPECT_EQ(TotalTriangles(PreviewSolid), b.BSP_Tris);
    EXPECT_EQ(TotalTriangles(PreviewColoured), b.BSP_Tris);
    EXPECT_EQ(TotalVertices(PreviewColoured), b.BSP_Vert);
    EXPECT_GT(b.BSP_EntityCount, 10);
    EXPECT_TRUE(BSP_EntityList.empty());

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

    for (int s = 1; s <= PreviewSolid->CountSurfaces(); ++s) {
      const plat::Surface* surface = PreviewSolid->GetSurface(s);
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

}  // namespace
}  // namespace bsp_testing
