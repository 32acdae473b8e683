// The overlay texts as the canvas shows them.
#include <gtest/gtest.h>

#include <QImage>
#include <climits>

#include "tests/preview/preview_fixture.h"

using namespace preview_testing;

namespace {

struct Span {
  int left = INT_MAX, right = -1, count = 0;
  double Centre() const { return (left + right) / 2.0; }
};

// Pixels of a band whose colour passes a test.
template <class Test>
Span Pixels(const QImage& shot, int x0, int x1, int y0, int y1, Test test) {
  Span s;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (test(shot.pixel(x, y))) {
        s.left = std::min(s.left, x), s.right = std::max(s.right, x), ++s.count;
      }
    }
  }
  return s;
}

bool Light(QRgb p) { return qRed(p) > 140 && qGreen(p) > 140 && qBlue(p) > 140; }
// The briefing's (20, 20, 20) glyph cores on the beige panel.
bool Ink(QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; }

}  // namespace

class TextsTest : public PreviewTest {
 protected:
  QImage Shot() {
    Frames(2);
    return ReadBackBuffer();
  }
  Span Title(const QImage& shot) { return Pixels(shot, CanvasX(1030), kCanvasWidth, CanvasY(24), CanvasY(56), Light); }
  Span FileName(const QImage& shot) {
    return Pixels(shot, CanvasX(1030), kCanvasWidth, CanvasY(64), CanvasY(92), Light);
  }
  Span Briefing(const QImage& shot) {
    return Pixels(shot, CanvasX(1082), CanvasX(1492), CanvasY(132), CanvasY(220), Ink);
  }
};

TEST_F(TextsTest, TitleFileNameAndBriefing) {
  const QImage shot = Shot();
  SaveShot(shot, "texts");
  const Span title = Title(shot), file = FileName(shot);
  ASSERT_GT(title.count, 50);
  ASSERT_GT(file.count, 50);
  // the title centred on virtual 1276; the file name on 1264, then 10 canvas pixels right
  EXPECT_NEAR(title.Centre(), 1276 / PreviewScene.OverlayScaleX, 3.0);
  EXPECT_NEAR(file.Centre(), 1264 / PreviewScene.OverlayScaleX + 10, 3.0);
  const Span briefing = Briefing(shot);
  EXPECT_GT(briefing.count, 60);
  EXPECT_NEAR(briefing.left, 1082 / PreviewScene.OverlayScaleX, 3.0) << "left-aligned in its box";
  EXPECT_LT(briefing.right, 1492 / PreviewScene.OverlayScaleX);
}

TEST_F(TextsTest, EmptyBeforeTheFirstSelection) {
  Selection.SelectedMap = TSelectedMap();
  const QImage shot = Shot();
  EXPECT_EQ(Title(shot).count, 0);
  EXPECT_EQ(FileName(shot).count, 0);
  EXPECT_EQ(Briefing(shot).count, 0);
}

TEST_F(TextsTest, LongTitleSpreadsBothWays) {
  Selection.SelectedMap.title = QStringLiteral("The Very Long Title Of A Map That Runs Over The Panel");
  const QImage shot = Shot();
  const Span title = Pixels(shot, CanvasX(900), kCanvasWidth, CanvasY(24), CanvasY(56), Light);
  EXPECT_LT(title.left, CanvasX(1030)) << "not clipped to the panel";
}

TEST_F(TextsTest, EnlargedPreviewKeepsTitleDropsBriefing) {
  // without a map the "preview" pass renders the overlay as the last frame left it, so the
  // panel is still there to look for the briefing on
  PreviewInteraction.PreviewEnlarged = 1;
  const QImage shot = Shot();
  SaveShot(shot, "texts_enlarged");
  EXPECT_GT(Title(shot).count, 50);
  EXPECT_GT(FileName(shot).count, 50);
  EXPECT_EQ(Briefing(shot).count, 0);
  PreviewInteraction.PreviewEnlarged = 0;
}
