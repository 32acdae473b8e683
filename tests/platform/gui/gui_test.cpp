// The GUI layer on real Qt widgets and a real OpenGL context (run under Xvfb).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ostream>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

#include "platform/gui/dialogs.h"
#include "platform/gui/log_view.h"
#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"
#include "platform/system/clock.h"

namespace {

// Takes events until the queue reports None. Tests call it so that events left over from window
// creation or from an earlier test can't be mistaken for the ones they wait for.
void Drain() {
  while (plat::PollEvent().kind != plat::EventKind::None) {
  }
}

// The next queued event of the kind, after letting the toolkit deliver what is pending.
plat::Event NextOf(plat::EventKind kind) {
  // Events of other kinds met on the way are dropped, so a test must ask for events in the order
  // it expects them. When the queue runs dry the None event itself is returned, which lets callers
  // assert that nothing of the kind was queued.
  for (;;) {
    const plat::Event e = plat::PollEvent();
    if (e.kind == plat::EventKind::None || e.kind == kind) return e;
  }
}

// The Qt widget at a control's centre: the tests drive the real widgets with mouse and keys.
QWidget* WidgetOf(const plat::Window& window, const plat::Control& c) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The native handle is the link between the plat window and its Qt top-level widget; other
    // top-level widgets may exist at the same time and are skipped.
    if (quintptr(top->winId()) != window.NativeHandle()) continue;
    const QPoint centre(c.Left() + c.Width() / 2, c.Top() + c.Height() / 2);
    // The point (1, 1) lies in the client area, as the status bar sits below it. childAt returns
    // the deepest widget there, so the loop climbs until it reaches the direct child of the
    // top-level widget.
    QWidget* client = top->childAt(1, 1);
    while (client && client->parentWidget() != top) client = client->parentWidget();
    if (!client) return nullptr;
    // Control coordinates count from the client area, so the lookup starts there: {10, 10, 192,
    // 28} gives the centre (106, 24). The hit may be an inner part, such as a list's viewport, and
    // the climb then ends at the control's own widget.
    QWidget* w = client->childAt(centre);
    while (w && w->parentWidget() != client) w = w->parentWidget();
    return w;
  }
  return nullptr;
}

// The log area's widget in a window.
plat::detail::LogView* LogViewIn(QWidget* top) {
  // findChildren matches by Qt meta-object and dynamic_cast by C++ type, so the search works
  // whether or not LogView has a meta-object of its own.
  for (QAbstractScrollArea* a : top->findChildren<QAbstractScrollArea*>())
    if (auto* v = dynamic_cast<plat::detail::LogView*>(a)) return v;
  return nullptr;
}

// Gives each test a fresh main window and an empty event queue. Controls are locals of the test
// bodies, so they are destroyed before TearDown releases the window they sit in.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    window_ = plat::CreateMainWindow(QStringLiteral("Test window"), 40, 30, 900, 700);
    Drain();
  }
  void TearDown() override {
    // A responder may hold references to locals of the test body, which are gone by now, so it is
    // removed before anything else runs.
    plat::SetDialogResponder({});
    window_.reset();
    // Queued events carry raw source pointers. Draining after the window is destroyed keeps events
    // that name it from reaching the next test.
    Drain();
  }
  std::unique_ptr<plat::Window> window_;
};

TEST_F(GuiTest, WindowHasTheClientSizeAndPositionAskedFor) {
  EXPECT_EQ(window_->Text(), "Test window");
  EXPECT_EQ(window_->Width(), 900);
  EXPECT_EQ(window_->Height(), 700);
  EXPECT_EQ(window_->Left(), 40);
  EXPECT_EQ(window_->Top(), 30);
  // Without a window manager there is no frame: the outer size is the client area and the
  // status bar below it.
  EXPECT_EQ(window_->OuterWidth(), 900);
  // The height of the status bar depends on style and font, so the outer height is only held to a
  // range: more than 710 and less than 760 for a client height of 700.
  EXPECT_GT(window_->OuterHeight(), 700 + 10);
  EXPECT_LT(window_->OuterHeight(), 700 + 60);
  EXPECT_NE(window_->NativeHandle(), 0u);
}

TEST_F(GuiTest, StatusBarShowsExactlyTheLastText) {
  EXPECT_EQ(window_->StatusText(), "");
  // Spaces at both ends and markup must come back unchanged: the text is neither trimmed nor read
  // as rich text.
  window_->SetStatusText(QStringLiteral("  first <b>not bold</b> "));
  EXPECT_EQ(window_->StatusText(), "  first <b>not bold</b> ");
  window_->SetStatusText(QString());
  EXPECT_EQ(window_->StatusText(), "");
}

TEST_F(GuiTest, CloseRequestIsRefusedAndQueued) {
  // Ten pixels inside the client area's corner is enough to find the Qt window by its screen
  // position.
  QWidget* top = QApplication::topLevelAt(window_->Left() + 10, window_->Top() + 10);
  ASSERT_NE(top, nullptr);
  top->close();
  // close() delivers the close event before it returns, so a window that is still visible here has
  // refused it. The program learns of the request from the queue.
  EXPECT_TRUE(top->isVisible());
  const plat::Event e = NextOf(plat::EventKind::WindowClose);
  EXPECT_EQ(e.kind, plat::EventKind::WindowClose);
  EXPECT_EQ(e.source, static_cast<const void*>(window_.get()));
}

TEST_F(GuiTest, QuitRequestBecomesTerminateEvent) {
  // What the platform sends when the session asks the application to end.
  QEvent quit(QEvent::Quit);
  // sendEvent calls the handler directly, so the AppTerminate event is already queued when it
  // returns.
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  const plat::Event e = NextOf(plat::EventKind::AppTerminate);
  EXPECT_EQ(e.kind, plat::EventKind::AppTerminate);
  // The request alone takes nothing down: the window still answers afterwards.
  EXPECT_TRUE(window_->Width() > 0);
}

TEST_F(GuiTest, ControlsSitAtTheirClientRectangles) {
  // One rectangle serves for every kind of control. They cover each other, which does no harm
  // because only geometry and text are read.
  const plat::ControlRect r{10, 20, 200, 30};
  std::vector<std::unique_ptr<plat::Control>> made;
  made.push_back(plat::CreateTextArea(*window_, r, plat::Layout::Default));
  made.push_back(plat::CreateSlider(*window_, r, plat::Layout::Default));
  made.push_back(plat::CreateLabel(*window_, r, QStringLiteral("label"), plat::Layout::Default));
  made.push_back(plat::CreatePanel(*window_, r, plat::Layout::AllEdges));
  made.push_back(plat::CreateRadioButton(*window_, r, QStringLiteral("radio"), plat::Layout::Default));
  made.push_back(plat::CreatePushButton(*window_, r, QStringLiteral("push"), plat::Layout::Default));
  made.push_back(plat::CreateComboBox(*window_, r, plat::Layout::Default));
  made.push_back(plat::CreateGroupFrame(*window_, r, QStringLiteral("group"), plat::Layout::Default));
  made.push_back(plat::CreateListBox(*window_, r, plat::Layout::AllEdges));
  made.push_back(plat::CreateCanvas(*window_, r, plat::Layout::AllEdges));
  for (const auto& c : made) {
    EXPECT_EQ(c->Left(), 10);
    EXPECT_EQ(c->Top(), 20);
    EXPECT_EQ(c->Width(), 200);
    EXPECT_EQ(c->Height(), 30);
  }
  // The indexes follow the order of the push_back calls above: 2 is the label, 4 the radio button,
  // 7 the group frame. A control inserted earlier in the list shifts them.
  EXPECT_EQ(made[2]->Text(), "label");
  EXPECT_EQ(made[4]->Text(), "radio");
  EXPECT_EQ(made[7]->Text(), "group");
}

TEST_F(GuiTest, TextAreaAppendsWithoutAddingBreaks) {
  auto area = plat::CreateTextArea(*window_, {0, 0, 300, 100}, plat::Layout::Default);
  area->AppendText(QStringLiteral("A"));
  area->AppendText(QStringLiteral("\nB"));
  // A null string adds nothing, not even an empty line. The four calls give A, a break, B and a
  // break, so the breaks are exactly those the caller wrote.
  area->AppendText(QString());
  area->AppendText(QStringLiteral("\n"));
  EXPECT_EQ(area->Text(), "A\nB\n");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  // The counter is a filter on the widget and can live on the stack: Qt drops an event filter when
  // the filter object is destroyed.
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    // Returning false passes the event on, so the widget still paints while it is being counted.
    return false;
  }
  int count = 0;
};

TEST_F(GuiTest, OutputDuringBlockingWorkIsPaintedAtALimitedRateAndInFull) {
  auto area = plat::CreateTextArea(*window_, {0, 0, 300, 100}, plat::Layout::Default);
  QWidget* top = QApplication::topLevelAt(window_->Left() + 10, window_->Top() + 10);
  ASSERT_NE(top, nullptr);
  auto* edit = LogViewIn(top);
  auto* status = top->findChild<QStatusBar*>()->findChild<QLabel*>();
  ASSERT_TRUE(edit && status);
  // The first paints of the new control happen here, before the counters are installed, and so are
  // not counted.
  Drain();
  // A scroll area draws its contents on its viewport, so the filter has to sit there and not on
  // the LogView itself.
  PaintCounter logPaints(edit->viewport()), statusPaints(status);

  // A burst as the scan makes it, with no event processed in between.
  QString expected;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    const QString line = QStringLiteral("Found PK3: maps\\m%1.pk3").arg(i);
    // The area adds no breaks, so every line but the first brings its own in front.
    area->AppendText((i == 0 ? QString() : QStringLiteral("\n")) + line);
    window_->SetStatusText(line);
    expected += (i == 0 ? QString() : QStringLiteral("\n")) + line;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // One paint per interval is allowed, and two more for the start of the burst and the rounding of
  // the division. With an interval of 50 ms, a burst of 120 ms would allow 120 / 50 + 2 = 4
  // paints.
  const int allowed = int(ms.count()) / plat::kOutputPaintMs + 2;
  EXPECT_LE(logPaints.count, allowed) << "in " << ms.count() << " ms";
  EXPECT_LE(statusPaints.count, allowed) << "in " << ms.count() << " ms";
  // What the controls report is complete at once; the widgets catch up when the event
  // loop takes over.
  EXPECT_EQ(area->Text(), expected);
  EXPECT_EQ(window_->StatusText(), "Found PK3: maps\\m1999.pk3");
  // Polling hands the waiting lines to the widgets. Up to here area->Text() may be ahead of
  // edit->Text(), so code that reads the widget directly has to poll or flush first.
  plat::PollEvent();
  EXPECT_EQ(edit->Text(), expected) << "every line, in order";
  EXPECT_EQ(status->text(), "Found PK3: maps\\m1999.pk3");

  // A frame shown in the middle of the work shows the lines that wait, once their time is up.
  auto canvas = plat::CreateCanvas(*window_, {300, 0, 64, 64}, plat::Layout::Default);
  area->AppendText(QStringLiteral("\nzero"));
  plat::ShowPendingOutput();  // painted just now: the next lines wait
  area->AppendText(QStringLiteral("\nfirst"));
  area->AppendText(QStringLiteral("\nsecond"));
  // A plain thread sleep is used because plat::Delay would itself paint what waits, and then the
  // check below would say nothing about Present.
  std::this_thread::sleep_for(std::chrono::milliseconds(plat::kOutputPaintMs + 10));
  canvas->Present(false);
  EXPECT_TRUE(edit->Text().endsWith("\nfirst\nsecond"));

  // After a quiet spell a line is painted at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(plat::kOutputPaintMs + 10));
  // Taken after the sleep, so that the difference below is the paint made by the one AppendText
  // call.
  const int before = logPaints.count;
  area->AppendText(QStringLiteral("\nlate"));
  EXPECT_TRUE(edit->Text().endsWith("\nlate"));
  // No event loop runs between the append and this check, so the paint must have happened inside
  // AppendText, and exactly once.
  EXPECT_EQ(logPaints.count, before + 1);

  // A dialog shows over the lines that led to it, the status bar on the last.
  area->AppendText(QStringLiteral("\nbefore the dialog"));
  window_->SetStatusText(QStringLiteral("before the dialog"));
  QString shownLog, shownStatus;
  // The responder runs in place of the box, so what it reads from the widgets is what a user would
  // see behind the dialog. The two texts set just above come too soon after the last paint to be
  // due, and Notify has to bring them out first.
  plat::SetDialogResponder([&](const plat::DialogRequest&) {
    shownLog = edit->Text();
    shownStatus = status->text();
    return 1;
  });
  plat::Notify(QStringLiteral("stop"));
  EXPECT_TRUE(shownLog.endsWith("\nlate\nbefore the dialog"));
  EXPECT_EQ(shownStatus, "before the dialog");
}

// What waits is painted before a blocking wait begins (a sleep, as the game wait makes them;
// the network's waits call the same), and a log line's status-bar text with it.
TEST_F(GuiTest, OutputThatWaitsIsPaintedBeforeABlockingWaitAndTheStatusWithItsLine) {
  auto area = plat::CreateTextArea(*window_, {0, 0, 300, 100}, plat::Layout::Default);
  QWidget* top = QApplication::topLevelAt(window_->Left() + 10, window_->Top() + 10);
  ASSERT_NE(top, nullptr);
  auto* edit = LogViewIn(top);
  auto* status = top->findChild<QStatusBar*>()->findChild<QLabel*>();
  ASSERT_TRUE(edit && status);
  Drain();

  // A line whose painting is due: the log and the status bar are painted together.
  std::this_thread::sleep_for(std::chrono::milliseconds(plat::kOutputPaintMs + 10));
  {
    // The batch lasts until the closing brace and then releases both texts together. Without it
    // AppendText would paint the line at once, as it does after a quiet spell, and the status bar
    // could lag behind the log.
    const plat::OutputBatch together;
    area->AppendText(QStringLiteral("first"));
    window_->SetStatusText(QStringLiteral("first"));
    EXPECT_EQ(edit->Text(), "") << "nothing is painted while the batch lasts";
  }
  EXPECT_EQ(edit->Text(), "first");
  EXPECT_EQ(status->text(), "first");

  // The next line comes too soon to be painted, and then the program sleeps.
  {
    // The end of this batch follows the last paint too closely, so both texts stay waiting and the
    // widgets keep showing the first line.
    const plat::OutputBatch together;
    area->AppendText(QStringLiteral("\nsecond"));
    window_->SetStatusText(QStringLiteral("second"));
  }
  EXPECT_EQ(status->text(), "first");
  // The painting comes from Delay itself, which shows waiting output before it sleeps, so even a
  // wait of one millisecond brings both texts up to date.
  plat::Delay(1);
  EXPECT_EQ(edit->Text(), "first\nsecond");
  EXPECT_EQ(status->text(), "second");
}

TEST_F(GuiTest, SliderReportsUserMovesOnly) {
  auto slider = plat::CreateSlider(*window_, {10, 10, 192, 28}, plat::Layout::Default);
  slider->SetRange(0, 7);
  slider->SetValue(3);
  EXPECT_EQ(slider->Value(), 3);
  // Asking for a ControlAction and getting None shows that SetRange and SetValue posted no event,
  // so the program isn't told of its own changes.
  EXPECT_EQ(NextOf(plat::EventKind::ControlAction).kind, plat::EventKind::None);
  auto* qs = qobject_cast<QSlider*>(WidgetOf(*window_, *slider));
  ASSERT_NE(qs, nullptr);
  qs->setFocus();
  // One press of the right arrow moves the slider by a single step from 3 to 4, and the event's
  // data carries the new value.
  QTest::keyClick(qs, Qt::Key_Right);
  const plat::Event e = NextOf(plat::EventKind::ControlAction);
  EXPECT_EQ(e.source, static_cast<const void*>(slider.get()));
  EXPECT_EQ(e.data, 4);
}

TEST_F(GuiTest, RadioButtonsFormOneGroup) {
  auto a = plat::CreateRadioButton(*window_, {10, 10, 128, 24}, QStringLiteral("Fullscreen"), plat::Layout::Default);
  auto b = plat::CreateRadioButton(*window_, {140, 10, 128, 24}, QStringLiteral("Windowed"), plat::Layout::Default);
  a->SetChecked(true);
  EXPECT_TRUE(a->IsChecked());
  EXPECT_FALSE(b->IsChecked());
  // The point is near the left edge at half the height of 24, where the indicator is, so the hit
  // does not depend on how wide the text is drawn.
  QTest::mouseClick(WidgetOf(*window_, *b), Qt::LeftButton, {}, QPoint(8, 12));
  EXPECT_TRUE(b->IsChecked());
  EXPECT_FALSE(a->IsChecked());
  // NextOf returns the first ControlAction in the queue. Its source is b, so neither the
  // SetChecked call nor the unchecking of a posted one before it.
  const plat::Event e = NextOf(plat::EventKind::ControlAction);
  EXPECT_EQ(e.source, static_cast<const void*>(b.get()));
}

TEST_F(GuiTest, LabelAndGroupFrameLetClicksThrough) {
  auto combo = plat::CreateComboBox(*window_, {100, 100, 108, 24}, plat::Layout::Default);
  auto label =
      plat::CreateLabel(*window_, {50, 104, 246, 24}, QStringLiteral("Graphics resolution:"), plat::Layout::Default);
  // Frame and label are made after the combo box and so lie above it. The centre of the combo box,
  // (154, 112), is inside both: the label spans 50 to 296 by 104 to 128, the frame 40 to 340 by 80
  // to 165.
  auto frame = plat::CreateGroupFrame(*window_, {40, 80, 300, 85}, QStringLiteral("frame"), plat::Layout::Default);
  // childAt passes over widgets that are transparent to the mouse, so it finds the same widget a
  // real click would reach.
  QWidget* hit = WidgetOf(*window_, *combo);
  EXPECT_NE(qobject_cast<QComboBox*>(hit), nullptr);
}

TEST_F(GuiTest, ComboBoxReportsTheUsersChoice) {
  auto combo = plat::CreateComboBox(*window_, {10, 10, 108, 24}, plat::Layout::Default);
  combo->AddItem(QStringLiteral("1024x768"));
  combo->AddItem(QStringLiteral("1920x1080"));
  combo->SelectItem(1);
  EXPECT_EQ(combo->SelectedIndex(), 1);
  EXPECT_EQ(combo->Count(), 2);
  EXPECT_EQ(combo->ItemText(0), "1024x768");
  // Filling the box and selecting from code must leave no ControlAction behind; otherwise the
  // check after the key press could pick up a stale event.
  EXPECT_EQ(NextOf(plat::EventKind::ControlAction).kind, plat::EventKind::None);
  auto* qc = qobject_cast<QComboBox*>(WidgetOf(*window_, *combo));
  ASSERT_NE(qc, nullptr);
  qc->setFocus();
  // The up arrow moves the choice from index 1 to index 0, which the event then reports in its
  // data.
  QTest::keyClick(qc, Qt::Key_Up);
  const plat::Event e = NextOf(plat::EventKind::ControlAction);
  EXPECT_EQ(e.source, static_cast<const void*>(combo.get()));
  EXPECT_EQ(e.data, 0);
}

TEST_F(GuiTest, ListBoxItemsSelectionAndActivation) {
  auto list = plat::CreateListBox(*window_, {10, 10, 256, 300}, plat::Layout::AllEdges);
  // Icons are square with the side of the strip's height, so 48 by 12 pixels hold 48 / 12 = 4 of
  // them, numbered 0 to 3.
  QImage strip(48, 12, QImage::Format_ARGB32);
  strip.fill(Qt::green);
  auto icons = plat::LoadIconStrip(strip);
  EXPECT_EQ(icons->Count(), 4);
  list->SetIconStrip(icons);
  list->AddItem(QStringLiteral("Oasis"), 3, QStringLiteral("Extended Bot Support: Waypoints, Script and Goals"));
  // An icon index of -1 means no icon: the model then has no decoration for the row.
  list->AddItem(QStringLiteral("Radar"), -1, QString());
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->ItemText(0), "Oasis");
  EXPECT_EQ(list->ItemIcon(0), 3);
  EXPECT_EQ(list->ItemIcon(1), -1);
  EXPECT_EQ(list->ItemTooltip(0), "Extended Bot Support: Waypoints, Script and Goals");
  EXPECT_EQ(list->SelectedIndex(), -1);

  list->SelectItem(1);
  EXPECT_EQ(list->SelectedIndex(), 1);
  EXPECT_EQ(NextOf(plat::EventKind::ControlSelect).kind, plat::EventKind::None);
  // Selecting -1 clears the selection, the same value SelectedIndex reports when nothing is
  // selected.
  list->SelectItem(-1);
  EXPECT_EQ(list->SelectedIndex(), -1);

  auto* ql = qobject_cast<QListView*>(WidgetOf(*window_, *list));
  ASSERT_NE(ql, nullptr);
  // visualRect is in viewport coordinates, so the clicks below go to the viewport and not to the
  // list view.
  const QPoint first = ql->visualRect(ql->model()->index(0, 0)).center();
  EXPECT_EQ(ql->model()->index(0, 0).data(Qt::ToolTipRole).toString(), list->ItemTooltip(0));
  EXPECT_FALSE(ql->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "icon 3 of the strip";
  EXPECT_TRUE(ql->model()->index(1, 0).data(Qt::DecorationRole).isNull());
  QTest::mouseClick(ql->viewport(), Qt::LeftButton, {}, first);
  plat::Event e = NextOf(plat::EventKind::ControlSelect);
  EXPECT_EQ(e.source, static_cast<const void*>(list.get()));
  EXPECT_EQ(e.data, 0);
  QTest::mouseDClick(ql->viewport(), Qt::LeftButton, {}, first);
  // A double click also contains ordinary presses; any select events they cause are dropped by
  // NextOf on its way to the ControlAction.
  e = NextOf(plat::EventKind::ControlAction);
  EXPECT_EQ(e.source, static_cast<const void*>(list.get()));
  EXPECT_EQ(e.data, 0);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->SelectedIndex(), -1);
}

TEST_F(GuiTest, PanelKeepsAPictureCopy) {
  auto panel = plat::CreatePanel(*window_, {0, 0, 256, 64}, plat::Layout::AllEdges);
  EXPECT_FALSE(panel->HasPicture());
  QImage img(16, 4, QImage::Format_ARGB32);
  img.fill(Qt::red);
  panel->SetPicture(img);
  // Painting over the caller's image must not reach the panel. QImage shares its pixels until one
  // side writes, so this fill detaches img and the panel's picture stays red.
  img.fill(Qt::blue);
  EXPECT_TRUE(panel->HasPicture());
  EXPECT_EQ(panel->Picture().pixelColor(0, 0), QColor(Qt::red));
  // A null image takes the picture away again.
  panel->SetPicture(QImage());
  EXPECT_FALSE(panel->HasPicture());
}

TEST_F(GuiTest, AllEdgesControlsFollowTheClientArea) {
  auto list = plat::CreateListBox(*window_, {100, 120, 256, 300}, plat::Layout::AllEdges);
  auto fixed = plat::CreatePushButton(*window_, {10, 10, 80, 24}, QStringLiteral("b"), plat::Layout::Default);
  QWidget* top = QApplication::topLevelAt(window_->Left() + 10, window_->Top() + 10);
  ASSERT_NE(top, nullptr);
  const int w0 = window_->Width(), h0 = window_->Height();
  // The status bar keeps its height, so the whole growth of 40 by 20 goes to the client area.
  top->setFixedSize(top->width() + 40, top->height() + 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->Width(), w0 + 40);
  EXPECT_EQ(window_->Height(), h0 + 20);
  // AllEdges keeps the distance to every edge, so the list grows with the window: 256 + 40 = 296
  // wide and 300 + 20 = 320 high, with its left edge where it was. The Default button keeps its
  // size.
  EXPECT_EQ(list->Width(), 296);
  EXPECT_EQ(list->Height(), 320);
  EXPECT_EQ(list->Left(), 100);
  EXPECT_EQ(fixed->Width(), 80);
}

TEST_F(GuiTest, FocusMovesBetweenCanvasAndList) {
  auto list = plat::CreateListBox(*window_, {600, 10, 256, 300}, plat::Layout::Default);
  auto canvas = plat::CreateCanvas(*window_, {0, 0, 300, 300}, plat::Layout::Default);
  // Focus changes go through the window system and arrive later as events, so the loop is run for
  // 300 ms before the focus is checked.
  auto settle = [] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  list->Focus();
  settle();
  EXPECT_TRUE(list->HasFocus());
  EXPECT_FALSE(canvas->HasFocus());
  canvas->Focus();
  settle();
  EXPECT_TRUE(canvas->HasFocus());
  EXPECT_FALSE(list->HasFocus());
  // The canvas belongs to the launcher's window: it stays the active one.
  EXPECT_EQ(plat::GetActiveWindow(), window_->NativeHandle());
  list->Focus();
  settle();
  EXPECT_TRUE(list->HasFocus());
  EXPECT_FALSE(canvas->HasFocus());
  EXPECT_EQ(plat::GetActiveWindow(), window_->NativeHandle());
}

TEST_F(GuiTest, ActiveWindowOverride) {
  plat::SetActiveWindowOverride([] { return quintptr(77); });
  EXPECT_EQ(plat::GetActiveWindow(), 77u);
  // The override outlives the test if it stays set, and the fixture's TearDown does not clear it,
  // so it has to be removed here.
  plat::SetActiveWindowOverride({});
}

TEST(EventQueue, TicksAndPaintsCoalescePerSource) {
  plat::StartGui();
  Drain();
  // Just the addresses matter: they serve as two distinct event sources.
  int a = 0, b = 0;
  for (int i = 0; i < 5; ++i) {
    plat::PostEvent({plat::EventKind::TimerTick, &a, 0});
    plat::PostEvent({plat::EventKind::ControlPaint, &a, 0});
  }
  plat::PostEvent({plat::EventKind::TimerTick, &b, 0});
  plat::PostEvent({plat::EventKind::ControlAction, &a, 1});
  plat::PostEvent({plat::EventKind::ControlAction, &a, 2});
  std::vector<std::pair<plat::EventKind, const void*>> got;
  for (plat::Event e = plat::PollEvent(); e.kind != plat::EventKind::None; e = plat::PollEvent())
    got.emplace_back(e.kind, e.source);
  // Thirteen posts leave five events. The ticks and paints of a shrink to one each, at the place
  // of the first post; b keeps its own tick; both actions stay, since each stands for something
  // the user did.
  const std::vector<std::pair<plat::EventKind, const void*>> want{
      {plat::EventKind::TimerTick, &a},     {plat::EventKind::ControlPaint, &a},  {plat::EventKind::TimerTick, &b},
      {plat::EventKind::ControlAction, &a}, {plat::EventKind::ControlAction, &a},
  };
  EXPECT_EQ(got, want);
  // Once taken, a tick may queue again.
  plat::PostEvent({plat::EventKind::TimerTick, &a, 0});
  EXPECT_EQ(plat::PollEvent().kind, plat::EventKind::TimerTick);
}

TEST(EventQueue, TimerTicksWakeTheWait) {
  plat::StartGui();
  Drain();
  auto timer = plat::CreateTimer(60);
  // The rate is given per second and the period is cut to whole milliseconds: 1000 / 60 gives 16,
  // and 1000 / 1000 gives 1.
  EXPECT_EQ(timer->PeriodMs(), 16);
  EXPECT_EQ(plat::CreateTimer(1000)->PeriodMs(), 1);
  QElapsedTimer t;
  t.start();
  int ticks = 0;
  while (ticks < 5) {
    const plat::Event e = plat::WaitEvent();
    // The source is compared too, so that ticks of another timer can't speed up the count.
    if (e.kind == plat::EventKind::TimerTick && e.source == timer.get()) ++ticks;
  }
  // Five ticks span at least four full periods, 4 * 16 = 64 ms, less 2 ms of tolerance. The upper
  // bound is wide so that a busy machine still passes.
  EXPECT_GE(t.elapsed(), 4 * 16 - 2);
  EXPECT_LT(t.elapsed(), 2000);
}

TEST(EventQueue, ModalWaitLeavesOneTickBehind) {
  plat::StartGui();
  Drain();
  // At 100 per second the period is 10 ms, so some thirty ticks fall into the 300 ms of the nested
  // loop. Nobody takes them from the queue meanwhile, and they merge into one.
  auto timer = plat::CreateTimer(100);
  QEventLoop nested;  // stands for a modal dialog's own loop
  QTimer quit;
  quit.setSingleShot(true);
  QObject::connect(&quit, &QTimer::timeout, &nested, &QEventLoop::quit);
  quit.start(300);
  nested.exec();
  int ticks = 0;
  for (plat::Event e = plat::PollEvent(); e.kind != plat::EventKind::None; e = plat::PollEvent())
    if (e.kind == plat::EventKind::TimerTick) ++ticks;
  EXPECT_EQ(ticks, 1);
}

TEST(Dialogs, ResponderAnswersWithTheRequest) {
  std::vector<plat::DialogRequest> seen;
  plat::SetDialogResponder([&](const plat::DialogRequest& r) {
    seen.push_back(r);
    // The answer depends on the kind, so the checks below show that the responder's return value
    // reaches the caller unchanged, -1 included.
    return r.kind == plat::DialogKind::Proceed ? -1 : 1;
  });
  plat::Notify(QStringLiteral("n"));
  EXPECT_EQ(plat::Confirm(QStringLiteral("c")), 1);
  EXPECT_EQ(plat::Proceed(QStringLiteral("p"), plat::DialogIcon::Warning), -1);
  // This test has no fixture to clean up, and the responder refers to the local vector, so it must
  // be cleared before the function ends.
  plat::SetDialogResponder({});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].kind, plat::DialogKind::Notify);
  EXPECT_EQ(seen[1].text, "c");
  EXPECT_EQ(seen[2].icon, plat::DialogIcon::Warning);
}

// Real message boxes, answered by keys sent to the box once it is up.
struct DialogCase {
  plat::DialogKind kind;
  Qt::Key key;
  // 1 is yes, 0 is no and -1 is cancel. Confirm has no cancel, so Escape means no there, while
  // Proceed tells the two apart.
  int answer;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of DialogCase.
void PrintTo(const DialogCase& c, std::ostream* os) {
  *os << int(c.kind) << "_key" << int(c.key) << "_answer" << c.answer;
}

class RealDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(RealDialog, KeysAnswerTheBox) {
  plat::StartGui();
  plat::SetApplicationTitle(QStringLiteral("Caption of every box"));
  const DialogCase c = GetParam();
  QString caption;
  bool onTop = false;
  QTimer answerer;
  answerer.setSingleShot(true);
  // Confirm and Proceed block in the box's own event loop, so the answer has to come from a timer
  // that fires inside that loop. Caption and flags are read here too, while the box still exists.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    caption = box->windowTitle();
    onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (c.key == Qt::Key_N) {
      // "No" has no shortcut key in every style: click it.
      for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
        if (b->text().remove('&') == "No") b->click();
      return;
    }
    QTest::keyClick(box, c.key);
  });
  answerer.start(200);
  // No dialog answers with -99, so a kind that matches neither branch below fails the check.
  int answer = -99;
  if (c.kind == plat::DialogKind::Confirm) answer = plat::Confirm(QStringLiteral("Are you sure you want to exit?"));
  if (c.kind == plat::DialogKind::Proceed)
    answer = plat::Proceed(QStringLiteral("Cache folder will be cleared!\nAre you sure?"), plat::DialogIcon::Warning);
  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(caption, "Caption of every box");
  EXPECT_TRUE(onTop);
}

INSTANTIATE_TEST_SUITE_P(Boxes, RealDialog,
                         ::testing::Values(DialogCase{plat::DialogKind::Confirm, Qt::Key_Return, 1},
                                           DialogCase{plat::DialogKind::Confirm, Qt::Key_Escape, 0},
                                           DialogCase{plat::DialogKind::Proceed, Qt::Key_Return, 1},
                                           DialogCase{plat::DialogKind::Proceed, Qt::Key_N, 0},
                                           DialogCase{plat::DialogKind::Proceed, Qt::Key_Escape, -1}));

TEST(Canvas, RendersWithACompatibilityContext) {
  plat::Canvas* canvas = nullptr;
  auto window = plat::MakeTestWindowWithCanvas(128, 96, &canvas);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->Width(), 128);
  EXPECT_EQ(canvas->Height(), 96);
  // OpenGL calls act on the context that is current in the thread, so this must come before the
  // first of them.
  canvas->MakeCurrent();
  ASSERT_NE(glGetString(GL_VERSION), nullptr);
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  EXPECT_GE(depthBits, 16);
  // Fixed-function drawing works: a compatibility profile.
  glViewport(0, 0, 128, 96);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit equals one pixel and y grows upwards, so the quad from 0 to 64 covers the left half
  // of the 128 wide canvas.
  glOrtho(0, 128, 0, 96, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_QUADS);
  glVertex2f(0, 0);
  glVertex2f(64, 0);
  glVertex2f(64, 96);
  glVertex2f(0, 96);
  glEnd();
  unsigned char left[4] = {}, right[4] = {};
  // Pixels are read before Present, because the back buffer's contents are not defined after a
  // swap. (10, 10) lies in the red quad, (100, 10) on the blue clear colour.
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(100, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(left[0], 255);
  EXPECT_EQ(left[2], 0);
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[2], 255);
  canvas->Present(true);
  canvas->Present(false);
  // Two requests leave a single ControlPaint in the queue, since paints of one source merge until
  // the event is taken.
  canvas->Redraw();
  canvas->Redraw();
  const plat::Event e = NextOf(plat::EventKind::ControlPaint);
  EXPECT_EQ(e.source, static_cast<const void*>(canvas));
  EXPECT_EQ(NextOf(plat::EventKind::ControlPaint).kind, plat::EventKind::None);
  canvas->CloseGraphics();
  canvas->Present(true);  // after closing: nothing, no crash
}

TEST(Desktop, SizesAndModes) {
  plat::StartGui();
  EXPECT_GT(plat::DesktopWidth(), 0);
  EXPECT_GT(plat::DesktopHeight(), 0);
  EXPECT_LE(plat::WorkAreaWidth(), plat::DesktopWidth());
  EXPECT_LE(plat::WorkAreaHeight(), plat::DesktopHeight());
  const QVector<plat::DisplayMode> modes = plat::DisplayModes();
  ASSERT_FALSE(modes.isEmpty());
  bool desktopListed = false;
  // The flag gathers over the whole list, as the desktop's own size may stand at any place in it.
  for (const auto& m : modes) desktopListed |= m.width == plat::DesktopWidth() && m.height == plat::DesktopHeight();
  EXPECT_TRUE(desktopListed);
  const QVector<plat::DisplayMode> scripted{{800, 600, 32, 60}, {1280, 720, 16, 60}};
  // The list is passed by address, so it has to stay alive until the override is taken back with
  // nullptr.
  plat::SetDisplayModesOverride(&scripted);
  EXPECT_EQ(plat::DisplayModes().size(), 2);
  plat::SetDisplayModesOverride(nullptr);
  EXPECT_EQ(plat::DisplayModes().size(), modes.size());
}

}  // namespace
