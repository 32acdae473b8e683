// The wireframe of two-sided meshes: its line list, and its frames against the frames that
// outlining the front faces through the polygon mode gives, drawn with the same matrices.
#include <QImage>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <utility>

#include "platform/scene/internal.h"
#include "tests/platform/scene/scene_fixture.h"

namespace {

using namespace render_testing;
using Vertex = plat::Surface::Vertex;

// A vertex as the bits the edge list compares.
std::array<std::uint32_t, sizeof(Vertex) / 4> Bits(const Vertex& v) {
  std::array<std::uint32_t, sizeof(Vertex) / 4> out{};
  std::memcpy(out.data(), &v, sizeof(Vertex));
  return out;
}

Vertex At(float x, float y, float z) { return Vertex{x, y, z, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}; }

// The edges of a line list as pairs of positions, each pair in one order.
std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> Edges(const std::vector<Vertex>& v,
                                                                      const std::vector<std::uint32_t>& lines) {
  std::set<std::pair<std::array<float, 3>, std::array<float, 3>>> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    std::array<float, 3> a{v[lines[i]].x, v[lines[i]].y, v[lines[i]].z};
    std::array<float, 3> b{v[lines[i + 1]].x, v[lines[i + 1]].y, v[lines[i + 1]].z};
    if (b < a) std::swap(a, b);
    out.insert({a, b});
  }
  return out;
}

// A grid of quads, two triangles each, every triangle with vertices of its own as the
// preview builds its meshes.
void Grid(int nx, int nz, std::vector<Vertex>& v, std::vector<std::uint32_t>& t) {
  auto add = [&](int x, int z) {
    v.push_back(At(float(x), 0, float(z)));
    t.push_back(std::uint32_t(v.size() - 1));
  };
  for (int z = 0; z < nz; ++z)
    for (int x = 0; x < nx; ++x) {
      add(x, z), add(x, z + 1), add(x + 1, z + 1);
      add(x, z), add(x + 1, z + 1), add(x + 1, z);
    }
}

TEST(EdgeList, EveryEdgeOnceWhereverTheTrianglesKeepTheirOwnVertices) {
  struct Case {
    int nx, nz;
    std::size_t edges;  // rows and columns of quad sides, and one diagonal per quad
  };
  for (const Case c : {Case{1, 1, 5}, Case{2, 2, 16}, Case{7, 3, 7 * 4 + 8 * 3 + 21}}) {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> t;
    Grid(c.nx, c.nz, v, t);
    const plat::scene_internal::Edges e = plat::scene_internal::EdgeList(v, t);
    const std::vector<std::uint32_t> lines(e.lines.begin(), e.lines.begin() + e.trianglesFrom);
    EXPECT_EQ(lines.size(), 2 * c.edges) << c.nx << "x" << c.nz;
    EXPECT_EQ(Edges(v, lines).size(), c.edges) << c.nx << "x" << c.nz;
    // The triangles again, each corner on the first vertex equal to it: here one per
    // grid point.
    ASSERT_EQ(e.lines.size() - lines.size(), t.size());
    std::set<std::uint32_t> used;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const std::uint32_t k = e.lines[lines.size() + i];
      EXPECT_EQ(Bits(v[k]), Bits(v[t[i]])) << i;
      used.insert(k);
    }
    EXPECT_EQ(used.size(), std::size_t((c.nx + 1) * (c.nz + 1)));
    // The border's edges belong to one triangle each and come first.
    EXPECT_EQ(e.sharedFrom, 2 * 2 * (c.nx + c.nz)) << c.nx << "x" << c.nz;
    for (int i = 0; i < e.sharedFrom; ++i) {
      const Vertex& p = v[e.lines[std::size_t(i)]];
      EXPECT_TRUE(p.x == 0 || p.x == float(c.nx) || p.z == 0 || p.z == float(c.nz)) << i;
    }
  }
}

TEST(EdgeList, TheLastTriangleOfAnEdgeGivesItsVerticesAndEdgesOfNoLengthAreLeftOut) {
  // Two triangles over the edge (0,0,0)-(1,0,0), the second in another colour; -0 and 0 are
  // one position. The third is degenerate: two corners at one place give one edge, not three.
  std::vector<Vertex> v = {At(0, 0, 0),  At(1, 0, 0), At(0, 1, 0), At(-0.f, 0, 0), At(1, 0, 0),
                           At(0, -1, 0), At(5, 5, 5), At(5, 5, 5), At(6, 5, 5)};
  for (int i : {3, 4, 5}) v[std::size_t(i)].g = 0;
  const std::vector<std::uint32_t> t = {0, 1, 2, 4, 3, 5, 6, 7, 8};
  const plat::scene_internal::Edges e = plat::scene_internal::EdgeList(v, t);
  const std::vector<std::uint32_t> lines(e.lines.begin(), e.lines.begin() + e.trianglesFrom);
  EXPECT_EQ(Edges(v, lines).size(), 6u);
  // The degenerate triangle's two sides over one edge count as shared.
  EXPECT_EQ(e.sharedFrom, 8);
  ASSERT_EQ(lines.size(), 12u);
  // The first triangle keeps only its two edges not shared; the shared one comes from the
  // second triangle, vertices 4 and 3.
  bool shared = false;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    const std::set<std::uint32_t> pair{lines[i], lines[i + 1]};
    EXPECT_NE(pair, (std::set<std::uint32_t>{0, 1}));
    shared = shared || pair == std::set<std::uint32_t>{3, 4};
  }
  EXPECT_TRUE(shared);
  // Vertices 6 and 7 are equal in every field: the triangles name 6 for both.
  EXPECT_EQ(e.lines[lines.size() + 7], 6u);
  EXPECT_TRUE(plat::scene_internal::EdgeList({}, {}).lines.empty());
}

// A ball of separate triangles, tilted so that the far half shows its back faces through the
// near half's outlines, coloured in patches as the preview colours faces by their shader.
void Ball(plat::Surface* s, int rings, int segments, float radius) {
  auto point = [&](int ring, int seg, int colour) {
    const double th = M_PI * ring / rings, ph = 2 * M_PI * seg / segments;
    const double x = radius * std::sin(th) * std::cos(ph), y = radius * std::cos(th),
                 z = radius * std::sin(th) * std::sin(ph);
    // Tilted by 35 degrees about x.
    const double c = std::cos(0.61), sn = std::sin(0.61);
    const int v = s->AddVertex(float(x), float(y * c - z * sn), float(y * sn + z * c));
    s->SetVertexColour(v, float(60 + colour * 37 % 190), float(90 + colour * 53 % 160), float(200 - colour * 29 % 150));
    return v;
  };
  for (int r = 0; r < rings; ++r)
    for (int g = 0; g < segments; ++g) {
      const int colour = r / 6 * 7 + g / 8;
      const int a = point(r, g, colour), b = point(r + 1, g, colour), c = point(r + 1, g + 1, colour);
      s->AddTriangle(a, b, c);
      const int d = point(r, g, colour), e = point(r + 1, g + 1, colour), f = point(r, g + 1, colour);
      s->AddTriangle(d, e, f);
    }
}

struct ModeCase {
  const char* name;
  bool blended;  // translucent and tinted, as the ghost's outline pass; else vertex colours
  // Bounds on what may differ: pixels off by more than 24 in a channel, as a share of the
  // pixels either frame draws, and the mean difference over those pixels.
  double differingShare, meanDifference;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WireframeFrames : public SceneFixture, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The same mesh drawn as the kit drew it before: the front faces outlined and the back
  // faces filled through the polygon mode, with the kit's projection and the mesh's place.
  QImage PolygonModeFrame(const plat::Mesh& m, const plat::Surface& s, bool blended) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(camera_->ProjectionMatrix().data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1, 1, -1);
    const plat::Vec3 p = m.Position(true);
    glTranslatef(p.x, p.y, p.z);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_FILL);
    if (blended) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      glColor4f(m.Red() / 255.f, m.Green() / 255.f, m.Blue() / 255.f, m.Alpha());
    } else {
      glDisable(GL_BLEND);
    }
    glBegin(GL_TRIANGLES);
    for (const std::uint32_t i : s.Indices()) {
      const Vertex& v = s.Vertices()[i];
      // As the kit's vertex buffer holds colours: in bytes.
      if (!blended)
        glColor4ub(GLubyte(std::lround(v.r * 255)), GLubyte(std::lround(v.g * 255)), GLubyte(std::lround(v.b * 255)),
                   255);
      glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    return canvas_->ReadBack();
  }
};

TEST_P(WireframeFrames, MatchThePolygonModeOutlinesWithinASmallTolerance) {
  const ModeCase c = GetParam();
  Open(512, 512);
  camera_ = Own(plat::CreateCamera());
  camera_->SetRange(1, 100);
  plat::Mesh* m = Own(plat::CreateMesh());
  m->SetPosition(0, 0, 30);
  plat::Surface* s = m->CreateSurface();
  Ball(s, 48, 64, 20);
  if (c.blended) {
    m->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
    m->SetColour(128, 144, 160);
    m->SetBlend(plat::BLEND_ALPHA);
    m->SetAlpha(0.1f);
  } else {
    m->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  }
  plat::SetWireframe(true);
  const QImage edges = Frame();
  const QImage polygons = PolygonModeFrame(*m, *s, c.blended);
  Screenshot(edges, QString("wireframe_%1_edges").arg(c.name));
  Screenshot(polygons, QString("wireframe_%1_polygon_mode").arg(c.name));

  QImage diff(edges.size(), QImage::Format_RGB32);
  long drawn = 0, differing = 0, fromEdgesOnly = 0, fromPolygonsOnly = 0;
  double total = 0;
  int worst = 0;
  for (int y = 0; y < edges.height(); ++y)
    for (int x = 0; x < edges.width(); ++x) {
      const QRgb a = edges.pixel(x, y), b = polygons.pixel(x, y);
      const int d =
          std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      diff.setPixel(x, y, qRgb(std::min(255, d * 4), std::min(255, d * 4), std::min(255, d * 4)));
      const bool inA = (a & 0xFFFFFF) != 0, inB = (b & 0xFFFFFF) != 0;
      if (!inA && !inB) continue;
      ++drawn;
      total += d;
      worst = std::max(worst, d);
      if (d > 24) {
        ++differing;
        fromEdgesOnly += inA && !inB;
        fromPolygonsOnly += inB && !inA;
      }
    }
  Screenshot(diff, QString("wireframe_%1_difference").arg(c.name));
  ASSERT_GT(drawn, 512 * 512 / 10) << "the ball is not in the picture";
  const double share = double(differing) / double(drawn), mean = total / double(drawn);
  const QString what = QString(
                           "%1: %2 of %3 drawn pixels differ by more than 24 (%4%), %5 drawn only by the "
                           "line list, %6 only by the polygon mode; mean difference %7, largest %8")
                           .arg(c.name)
                           .arg(differing)
                           .arg(drawn)
                           .arg(100 * share, 0, 'f', 2)
                           .arg(fromEdgesOnly)
                           .arg(fromPolygonsOnly)
                           .arg(mean, 0, 'f', 2)
                           .arg(worst);
  std::printf("%s\n", qPrintable(what));
  RecordProperty("difference", what.toStdString());
  EXPECT_LE(share, c.differingShare) << qPrintable(what);
  EXPECT_LE(mean, c.meanDifference) << qPrintable(what);
}

INSTANTIATE_TEST_SUITE_P(Modes, WireframeFrames,
                         // An edge drawn once, from one end, misses the odd end pixel that the polygon mode's two
                         // opposite lines over it reach; in the faint ghost such a pixel counts.
                         ::testing::Values(ModeCase{"coloured", false, 0.02, 1.5}, ModeCase{"ghost", true, 0.15, 6.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
