/*
 * Opens the shared canvas once per test program and puts the global state back to a known map,
 * pointer position and dialog answer before a test runs. SetUpTestSuite opens the canvas and
 * registers the environment that closes it at the end; SetUp then resets, renders one frame and
 * reads the sound channels. A test drives the view with PointAt and Frames, and TearDown drops the
 * world before the temporary folder goes.
 */
#include "tests/preview/preview_fixture.h"

#include "catalogue/catalogue_state.h"
#include "platform/gui/dialogs.h"
#include "platform/input/keys.h"
#include "preview/renderer.h"

namespace preview_testing {
namespace {

int gDialogs = 0;

class CloseAtEnd : public testing::Environment {
 public:
  void TearDown() override { ClosePreviewCanvas(); }
};

}  // namespace

void PreviewTest::SetUpTestSuite() {
  // Suites derived from the fixture share this flag, so a second suite does not register the
  // environment again.
  static bool once = false;
  if (once) return;
  once = true;
  // GoogleTest takes ownership of the environment and deletes it.
  testing::AddGlobalTestEnvironment(new CloseAtEnd);
  OpenPreviewCanvas();
}

void PreviewTest::SetUp() {
  ASSERT_TRUE(Controls.MainCanvas) << "no canvas (run under xvfb-run)";
  ASSERT_TRUE(plat::RendererReady()) << "the scene kit did not start on the canvas";
  folder_ = std::make_unique<testing_support::TempFolder>(true);
  gDialogs = 0;
  plat::SetDialogResponder([](const plat::DialogRequest&) {
    ++gDialogs;
    return 1;
  });
  plat::ResetScriptedInput();
  plat::ScriptKeyDown(plat::VK_Control, false);

  DropPreview();
  ResetBaseState();
  ResetCatalogueState();
  ResetPreviewState();
  TestListBox()->Clear();
  for (int c = 1; c <= kCategoryCount; ++c) Selection.CategoryNames[c] = QStringLiteral("Category %1").arg(c);

  Selection.SelectedMap.title = QStringLiteral("Tallow Bridge");
  Selection.SelectedMap.archiveFile = QStringLiteral("tallow_bridge.pk3");
  Selection.SelectedMap.mapfile = QStringLiteral("tallow_bridge");
  Selection.SelectedMap.briefing =
      QStringLiteral("Allied forces must cross the river before dawn.\nDestroy the bridge guns.");
  Selection.SelectedMap.timelimitText = QStringLiteral("15");
  Selection.SelectedMap.x = 420;
  Selection.SelectedMap.y = 520;
  Selection.SelectedMap.categories = std::make_shared<std::vector<int>>(kCategoryCount + 2, 0);

  Settings.CameraMode = 2;
  Launch.BotIndex = 3;
  for (ChannelPtr* c : {&PreviewMedia.FilterChannel, &PreviewMedia.PickupChannel, &PreviewMedia.ChangeChannel}) {
    if (*c) (*c)->Stop();
  }
  // The pointer rests on an empty part of the campaign map.
  PointAt(150, 900);
  // This frame already sees the pointer and map set above. The Sounds call after it discards what
  // the frame started and makes those channels the baseline.
  Frames(1);
  (void)Sounds();
}

void PreviewTest::TearDown() {
  plat::SetDialogResponder({});
  plat::ResetScriptedInput();
  DropPreview();
  ResetCatalogueState();
  folder_.reset();
}

void PreviewTest::Frames(int n) {
  for (int i = 0; i < n; ++i) RenderFrame();
}

void PreviewTest::PointAt(double virtualX, double virtualY) {
  plat::ScriptMouseMove(CanvasX(virtualX), CanvasY(virtualY));
}

// A start shows as a changed channel pointer, so two starts of one kind between calls count once.
// Reading moves the baseline.
StartedSounds PreviewTest::Sounds() {
  StartedSounds s;
  s.filter = PreviewMedia.FilterChannel != lastFilter_;
  s.pickup = PreviewMedia.PickupChannel != lastPickup_;
  s.change = PreviewMedia.ChangeChannel != lastChange_;
  lastFilter_ = PreviewMedia.FilterChannel;
  lastPickup_ = PreviewMedia.PickupChannel;
  lastChange_ = PreviewMedia.ChangeChannel;
  return s;
}

int PreviewTest::DialogCount() const { return gDialogs; }

QString PreviewTest::LogText() const { return TestLogArea() ? TestLogArea()->Text() : QString(); }

}  // namespace preview_testing
