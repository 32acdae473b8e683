// The wireframe of two-sided meshes: the corner marks its outline pass reads, and its frames
// against the frames that outlining the front faces through the polygon mode gives, drawn
// with the same matrices.
#include <QImage>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <vector>

#include "tests/platform/scene/scene_fixture.h"

namespace {

using namespace render_testing;

class CornerMarks : public SceneFixture {
 protected:
  // The marks as the outline pass reads them back from the buffer: 0, 1 or 2 per vertex.
  std::vector<int> Marks(plat::Surface& s) {
    std::vector<std::int16_t> st(std::size_t(s.CountVertices()) * 2);
    glBindBuffer(GL_ARRAY_BUFFER, s.CornerBuffer());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(st.size() * sizeof(std::int16_t)), st.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    std::vector<int> out;
    for (std::size_t i = 0; i < st.size(); i += 2) {
      EXPECT_LE(st[i] + st[i + 1], 1) << "vertex " << i / 2;
      out.push_back(st[i] ? 0 : st[i + 1] ? 1 : 2);
    }
    return out;
  }
};

TEST_F(CornerMarks, EveryTriangleHasOneOfEachWhereverTheSharingAllowsIt) {
  Open(64, 64);
  struct Case {
    const char* name;
    int vertices;
    std::vector<int> triangles;
    bool marked;
  };
  const Case cases[] = {
      {"vertices of their own", 6, {0, 1, 2, 3, 4, 5}, true},
      {"a quad over its diagonal", 4, {0, 1, 2, 0, 2, 3}, true},
      {"a fan of four", 6, {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5}, true},
      {"a tetrahedron: four corners meet each other", 4, {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0}, false},
  };
  for (const Case& c : cases) {
    plat::Mesh* m = Own(plat::CreateMesh());
    plat::Surface* s = m->CreateSurface();
    for (int i = 0; i < c.vertices; ++i) s->AddVertex(float(i), float(i % 2), 0);
    for (std::size_t i = 0; i < c.triangles.size(); i += 3)
      s->AddTriangle(c.triangles[i], c.triangles[i + 1], c.triangles[i + 2]);
    ASSERT_EQ(s->SyncCorners(), c.marked) << c.name;
    if (!c.marked) continue;
    const std::vector<int> marks = Marks(*s);
    for (std::size_t i = 0; i < c.triangles.size(); i += 3) {
      const std::set<int> corners{marks[std::size_t(c.triangles[i])], marks[std::size_t(c.triangles[i + 1])],
                                  marks[std::size_t(c.triangles[i + 2])]};
      EXPECT_EQ(corners, (std::set<int>{0, 1, 2})) << c.name << ", triangle " << i / 3;
    }
  }
  // Marks follow the surface: a triangle added over two marked corners of one kind is
  // marked anew.
  plat::Mesh* m = Own(plat::CreateMesh());
  plat::Surface* s = m->CreateSurface();
  for (int i = 0; i < 4; ++i) s->AddVertex(float(i), 0, 0);
  s->AddTriangle(0, 1, 2);
  ASSERT_TRUE(s->SyncCorners());
  s->AddTriangle(1, 2, 3);
  ASSERT_TRUE(s->SyncCorners());
  const std::vector<int> marks = Marks(*s);
  EXPECT_EQ((std::set<int>{marks[1], marks[2], marks[3]}), (std::set<int>{0, 1, 2}));
}

// Triangles of their own vertices written in place, as the preview's assembly builds its
// surfaces: `count` of them in a row across the view at height y, each in a colour of its own.
void AppendTriangles(plat::Surface* s, int count, float x0, float y) {
  const int first = s->CountVertices();
  plat::Surface::Vertex* v = s->AppendVertexRoom(count * 3);
  ASSERT_NE(v, nullptr);
  for (int t = 0; t < count; ++t) {
    const float x = x0 + 14.f * float(t), c = 0.4f + 0.15f * float(t % 4);
    const float corners[3][2] = {{x, y}, {x + 6, y + 10}, {x + 12, y}};
    for (const auto& p : corners) *v++ = {p[0], p[1], 0, 0, 0, -1, c, 1 - c, 0.8f, 1, 0, 0, 0, 0, 0, 0};
  }
  ASSERT_EQ(s->AddTriangleRun(first, count), first / 3);
}

TEST_F(CornerMarks, FollowASurfaceGrownAfterItWasDrawn) {
  Open(256, 256);
  camera_ = Own(plat::CreateCamera());
  camera_->SetRange(1, 100);
  auto mesh = [&] {
    plat::Mesh* m = Own(plat::CreateMesh());
    m->SetPosition(0, 0, 30);
    m->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
    return m;
  };
  plat::SetWireframe(true);
  // Drawn with two triangles, then grown by six more in place and drawn again.
  plat::Mesh* grown = mesh();
  plat::Surface* s = grown->CreateSurface();
  AppendTriangles(s, 2, -28, 2);
  const QImage before = Frame();
  AppendTriangles(s, 4, -28, -14);
  AppendTriangles(s, 2, 0, 2);
  const QImage after = Frame();
  GLint bytes = 0;
  glBindBuffer(GL_ARRAY_BUFFER, s->CornerBuffer());
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(bytes, s->CountVertices() * 2 * GLint(sizeof(std::int16_t))) << "two shorts for each of 24 vertices";
  // The same eight triangles in a surface built at once.
  grown->Hide();
  plat::Mesh* whole = mesh();
  plat::Surface* w = whole->CreateSurface();
  AppendTriangles(w, 2, -28, 2);
  AppendTriangles(w, 4, -28, -14);
  AppendTriangles(w, 2, 0, 2);
  const QImage expected = Frame();
  Screenshot(before, "corner_marks_before_growing");
  Screenshot(after, "corner_marks_grown");
  Screenshot(expected, "corner_marks_built_at_once");

  long drawnBefore = 0, drawnExpected = 0, differing = 0;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x) {
      drawnBefore += Rgb(before, x, y) != 0;
      drawnExpected += Rgb(expected, x, y) != 0;
      differing += Rgb(after, x, y) != Rgb(expected, x, y);
    }
  EXPECT_GT(drawnBefore, 50) << "the first two triangles are outlined";
  EXPECT_GT(drawnExpected, 3 * drawnBefore) << "eight triangles outline more than two";
  EXPECT_EQ(differing, 0) << "the grown surface is outlined as the one built at once";
}

// A ball of separate triangles (or, with `shared`, of triangles sharing their corners, which
// leaves no corner marking), tilted so that the far half shows its back faces through the
// near half's outlines, coloured in patches as the preview colours faces by their shader.
void Ball(plat::Surface* s, int rings, int segments, float radius, bool shared) {
  std::vector<int> made(std::size_t(rings + 1) * std::size_t(segments), -1);
  auto point = [&](int ring, int seg, int colour) {
    int& v = made[std::size_t(ring) * std::size_t(segments) + std::size_t(seg % segments)];
    if (shared && v >= 0) return v;
    const double th = M_PI * ring / rings, ph = 2 * M_PI * seg / segments;
    const double x = radius * std::sin(th) * std::cos(ph), y = radius * std::cos(th),
                 z = radius * std::sin(th) * std::sin(ph);
    // Tilted by 35 degrees about x.
    const double c = std::cos(0.61), sn = std::sin(0.61);
    v = s->AddVertex(float(x), float(y * c - z * sn), float(y * sn + z * c));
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
  bool blended;   // translucent and tinted, as the ghost; else vertex colours
  bool overFill;  // filled and then outlined, as the ghost's two passes; else outlined only
  bool shared;    // triangles sharing corners: outlined through the polygon mode
  int rings;      // and twice as many segments: 48 gives triangles of some pixels, 256 of less than one
  // Compared in blocks of this many pixels square: below a pixel per triangle the polygon
  // mode's lines fall on pixels by chance, where the kit blends their expected number.
  int block;
  // Bounds on what may differ: pixels off by more than 24 in a channel, as a share of the
  // pixels either frame draws, and the mean difference over those pixels.
  double differingShare, meanDifference;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class WireframeFrames : public SceneFixture, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The same mesh drawn as the kit drew it before: the front faces outlined and the back
  // faces filled through the polygon mode, with the kit's projection and the mesh's place.
  QImage PolygonModeFrame(const plat::Mesh& m, const plat::Surface& s, bool blended, bool overFill) {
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
    if (blended) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      glColor4f(m.Red() / 255.f, m.Green() / 255.f, m.Blue() / 255.f, m.Alpha());
    } else {
      glDisable(GL_BLEND);
    }
    auto triangles = [&] {
      glBegin(GL_TRIANGLES);
      for (const std::uint32_t i : s.Indices()) {
        const plat::Surface::Vertex& v = s.Vertices()[i];
        // As the kit's vertex buffer holds colours: in bytes.
        if (!blended)
          glColor4ub(GLubyte(std::lround(v.r * 255)), GLubyte(std::lround(v.g * 255)), GLubyte(std::lround(v.b * 255)),
                     255);
        glVertex3f(v.x, v.y, v.z);
      }
      glEnd();
    };
    if (overFill) {
      triangles();
      glClear(GL_DEPTH_BUFFER_BIT);
    }
    glPolygonMode(GL_FRONT, GL_LINE);
    glPolygonMode(GL_BACK, GL_FILL);
    triangles();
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
  Ball(s, c.rings, 2 * c.rings, 20, c.shared);
  ASSERT_EQ(s->SyncCorners(), !c.shared);
  if (c.blended) {
    m->SetFx(plat::FX_FULLBRIGHT | plat::FX_NO_CULL);
    m->SetColour(128, 144, 160);
    m->SetBlend(plat::BLEND_ALPHA);
    m->SetAlpha(0.1f);
  } else {
    m->SetFx(plat::FX_FULLBRIGHT | plat::FX_VERTEX_COLOUR | plat::FX_NO_CULL);
  }
  QImage edges;
  if (c.overFill) {
    plat::RenderWorldFilledThenOutlined();
    EXPECT_TRUE(plat::Wireframe());
    edges = canvas_->ReadBack();
  } else {
    plat::SetWireframe(true);
    edges = Frame();
  }
  QImage polygons = PolygonModeFrame(*m, *s, c.blended, c.overFill);
  Screenshot(edges, QString("wireframe_%1_edges").arg(c.name));
  Screenshot(polygons, QString("wireframe_%1_polygon_mode").arg(c.name));
  if (c.block > 1) {
    const QSize blocks = edges.size() / c.block;
    edges = edges.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    polygons = polygons.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }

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
  ASSERT_GT(drawn, 512 * 512 / 10 / (c.block * c.block)) << "the ball is not in the picture";
  const double share = double(differing) / double(drawn), mean = total / double(drawn);
  const QString what = QString(
                           "%1: %2 of %3 drawn pixels differ by more than 24 (%4%), %5 drawn only by the "
                           "kit, %6 only by the polygon mode; mean difference %7, largest %8")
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

// What differs: the outline pass leaves out the outer half of a line where no face lies
// beyond it (the rim) and the odd end pixel; translucent, it blends fewer times than the
// polygon mode where many edges meet in a few pixels (the poles). With shared corners the
// polygon mode itself draws.
INSTANTIATE_TEST_SUITE_P(Modes, WireframeFrames,
                         ::testing::Values(ModeCase{"coloured", false, false, false, 48, 1, 0.01, 1.5},
                                           ModeCase{"ghost_outlines", true, false, false, 48, 1, 0.02, 2.5},
                                           ModeCase{"ghost_over_fill", true, true, false, 48, 1, 0.02, 2.5},
                                           ModeCase{"ghost_over_fill_dense", true, true, false, 256, 4, 0.02, 4.5},
                                           ModeCase{"shared_corners", false, false, true, 48, 1, 0.0, 0.01}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
