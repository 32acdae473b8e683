// The log area on real widgets under Xvfb: what it shows, how it scrolls, what can be
// selected, copied and read through the accessibility layer, and that editing works.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <vector>

#include "platform/gui/log_view.h"
#include "platform/gui/window.h"

namespace {

using plat::detail::LogView;

// Takes events until the queue is empty, which also lets Qt lay out and show new widgets before a
// test measures them.
void Drain() {
  while (plat::PollEvent().kind != plat::EventKind::None) {
  }
}

// Builds a line that differs for each i, so a lost or swapped line shows up in a comparison. For i
// = 23 it is "Found PK3: maps\set3\part2\map_23.pk3", since 23 % 10 = 3 and 23 % 7 = 2.
QString Numbered(int i) {
  return QStringLiteral("Found PK3: maps\\set%1\\part%2\\map_%3.pk3").arg(i % 10).arg(i % 7).arg(i);
}

class LogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::StartGui();
    window_ = plat::CreateMainWindow(QStringLiteral("Log window"), 0, 0, 1000, 700);
    Drain();
  }
  void TearDown() override {
    // The area sits in the window, so it is released first; the drain afterwards drops events that
    // may still name either of them.
    area_.reset();
    window_.reset();
    Drain();
  }
  // The log area as the launcher makes it, and its widget.
  LogView* MakeArea(plat::ControlRect r) {
    // The new area is made before the assignment destroys the previous one, so this can be called
    // repeatedly. A LogView pointer from an earlier call must not be used afterwards.
    area_ = plat::CreateTextArea(*window_, r, plat::Layout::Default);
    Drain();
    return View();
  }
  // Only a visible LogView counts, so the result is null once the user's typing has put an editor
  // in its place.
  LogView* View() const {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (quintptr(top->winId()) != window_->NativeHandle()) continue;
      for (QAbstractScrollArea* a : top->findChildren<QAbstractScrollArea*>())
        if (auto* v = dynamic_cast<LogView*>(a); v && v->isVisible()) return v;
    }
    return nullptr;
  }
  // Null as long as nobody has typed, because the plain text editor is not there until editing
  // starts.
  QPlainTextEdit* Editor() const {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (quintptr(top->winId()) == window_->NativeHandle()) return top->findChild<QPlainTextEdit*>();
    return nullptr;
  }
  // Flushes after the append, so that tests can check the widget at once and do not depend on the
  // paint interval.
  void Append(const QString& text) {
    area_->AppendText(text);
    plat::ShowPendingOutput();
  }
  std::unique_ptr<plat::Window> window_;
  // Declared after window_ and so destroyed before it, even without the explicit resets in
  // TearDown.
  std::unique_ptr<plat::TextArea> area_;
};

// n numbered lines, each but the first after a line break, as LogLine appends them.
std::vector<QString> NumberedLines(int n) {
  std::vector<QString> t;
  t.reserve(size_t(n));
  for (int i = 0; i < n; ++i) t.push_back((i ? QStringLiteral("\n") : QString()) + Numbered(i));
  return t;
}

// The widget the log area used to be, filled as it was: each text inserted at the end, the
// cursor put behind it and made visible.
QPlainTextEdit* Reference(QWidget* parent, QRect r) {
  auto* edit = new QPlainTextEdit(parent);
  // Without wrapping, one line of text is one row. With both scroll bars always on, the viewport
  // keeps its size whatever the text, which the pixel comparison needs.
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit->setUndoRedoEnabled(false);
  edit->setGeometry(r);
  edit->show();
  return edit;
}
void AppendTo(QPlainTextEdit* edit, const QString& text) {
  QTextCursor c(edit->document());
  // The insertion goes through a cursor of its own, so a selection or caret in the editor has no
  // say in where the text lands. Making the caret visible then scrolls both ways, down and
  // sideways.
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  edit->setTextCursor(c);
  edit->ensureCursorVisible();
}

int DifferentPixels(const QImage& a, const QImage& b) {
  // Images of different size can't be compared pixel by pixel; -1 keeps them from counting as
  // equal, which is 0.
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) ++n;
  return n;
}

// One state of the log to compare: the texts are appended to both widgets, then the optional step
// scrolls or selects in both. A null step leaves the widgets as the appends left them.
struct LookCase {
  const char* name;
  int width, height;
  std::function<std::vector<QString>()> texts;  // appended one by one
  std::function<void(QPlainTextEdit*, LogView*)> then;
};

TEST_F(LogViewTest, LooksAndScrollsAsThePlainTextEditItStandsFor) {
  // 9 + 40 * 17 = 689 characters, far wider than the 300 pixels of the cases that use it, so the
  // view has to scroll sideways.
  const QString longLine = QStringLiteral("Warning! ") + QString(QStringLiteral("a very long line ")).repeated(40);
  const std::vector<LookCase> cases = {
      {"empty", 600, 128, [] { return std::vector<QString>{}; }, nullptr},
      {"three lines", 600, 128,
       [] {
         return std::vector<QString>{"A", "\nB", "\n  Error: <b>kept</b> as it is  "};
       },
       nullptr},
      {"scrolled to the end", 1455, 128, [] { return NumberedLines(300); }, nullptr},
      {"the text of a burst at once", 600, 128,
       [] {
         QString burst;
         for (int i = 0; i < 40; ++i) burst += (i ? QStringLiteral("\n") : QString()) + Numbered(i);
         return std::vector<QString>{burst, QStringLiteral("\n32 PK3s found.\n"), QStringLiteral("\nResult: 1")};
       },
       nullptr},
      {"a long last line scrolls sideways", 300, 100,
       [&] {
         return std::vector<QString>{"first", "\n" + longLine};
       },
       nullptr},
      {"a long line, then a short one", 300, 100,
       [&] {
         // The short last line must bring the horizontal position back, while the range of the
         // scroll bar still allows for the long line above.
         return std::vector<QString>{"first", "\n" + longLine, "\nshort"};
       },
       nullptr},
      {"scrolled back to the top", 600, 128, [] { return NumberedLines(50); },
       [](QPlainTextEdit* ref, LogView* view) {
         ref->verticalScrollBar()->setValue(0);
         view->verticalScrollBar()->setValue(0);
       }},
      {"scrolled back far into a long log", 600, 128, [] { return NumberedLines(5000); },
       [](QPlainTextEdit* ref, LogView* view) {
         ref->verticalScrollBar()->setValue(1234);
         view->verticalScrollBar()->setValue(1234);
       }},
      {"a selection over three lines", 600, 128, [] { return NumberedLines(20); },
       [](QPlainTextEdit* ref, LogView* view) {
         QTextCursor c(ref->document());
         // The editor counts characters through the whole document, so line and column become the
         // block's position plus an offset. The LogView takes the same places as {line, column}.
         c.setPosition(ref->document()->findBlockByNumber(15).position() + 3);
         c.setPosition(ref->document()->findBlockByNumber(17).position() + 9, QTextCursor::KeepAnchor);
         ref->setTextCursor(c);
         view->SetSelection({15, 3}, {17, 9});
       }},
  };
  for (const LookCase& k : cases) {
    SCOPED_TRACE(k.name);
    LogView* view = MakeArea({0, 0, k.width, k.height});
    ASSERT_NE(view, nullptr);
    // The editor is a sibling of the view, so both inherit the same font and palette, and it
    // starts at y = 300, below the tallest view of 128.
    QPlainTextEdit* ref = Reference(view->parentWidget(), QRect(0, 300, k.width, k.height));
    for (const QString& t : k.texts()) {
      Append(t);
      AppendTo(ref, t);
    }
    if (k.then) k.then(ref, view);
    Drain();
    EXPECT_EQ(view->Text(), ref->toPlainText());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), ref->verticalScrollBar()->maximum());
    EXPECT_EQ(view->verticalScrollBar()->value(), ref->verticalScrollBar()->value());
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), ref->horizontalScrollBar()->maximum());
    EXPECT_EQ(view->horizontalScrollBar()->value(), ref->horizontalScrollBar()->value());
    // grab() renders the whole widget, frame and scroll bars included, so these must match as well
    // as the text.
    const QImage a = view->grab().toImage(), b = ref->grab().toImage();
    const int differ = DifferentPixels(a, b);
    EXPECT_EQ(differ, 0);
    // With LOG_VIEW_SHOTS set to a directory, both pictures of a failed case are saved there for
    // comparison by eye.
    if (differ != 0 && qEnvironmentVariableIsSet("LOG_VIEW_SHOTS")) {
      a.save(qEnvironmentVariable("LOG_VIEW_SHOTS") + "/" + k.name + "-view.png");
      b.save(qEnvironmentVariable("LOG_VIEW_SHOTS") + "/" + k.name + "-edit.png");
    }
    delete ref;
  }
}

TEST_F(LogViewTest, KeepsEveryLineInOrderWithItsCharacters) {
  LogView* view = MakeArea({0, 0, 600, 128});
  ASSERT_NE(view, nullptr);
  // Empty lines, a line break inside one text, a text without one, and characters beyond
  // Latin-1 (one outside the basic plane).
  const std::vector<QString> texts = {QString(), QStringLiteral("\nÄrger ☺ \U0001D11E"),
                                      QStringLiteral("\n\n  two\nthree"), QStringLiteral(" and more"),
                                      QStringLiteral("\n")};
  QString all;
  for (const QString& t : texts) {
    Append(t);
    all += t;
  }
  EXPECT_EQ(area_->Text(), all);
  EXPECT_EQ(view->Text(), all);
  // Five breaks in total, one, three and one from the texts that have them, make six lines; the
  // last is empty and still counts.
  ASSERT_EQ(view->LineCount(), 6);
  const QStringList lines = all.split(QChar('\n'));
  for (int i = 0; i < view->LineCount(); ++i) EXPECT_EQ(view->Line(i), lines[i]) << i;
  // Characters are counted as QString does, in UTF-16 units, so the one outside the basic plane
  // counts as two.
  EXPECT_EQ(view->CharacterCount(), all.size());
}

// The last line is the lowest in sight, wholly, and the viewport has no room for one more
// line above the first.
bool EndInSight(const LogView* view) {
  const int shown = view->LineCount() - view->FirstVisibleLine();
  const int h = view->viewport()->height();
  return view->FirstVisibleLine() > 0 && shown * view->LineHeight() <= h && (shown + 1) * view->LineHeight() > h;
}

TEST_F(LogViewTest, ManyLinesStayScrolledToTheEnd) {
  LogView* view = MakeArea({0, 0, 1455, 128});
  ASSERT_NE(view, nullptr);
  QString all;
  for (int i = 0; i < 20000; ++i) {
    const QString t = (i ? QStringLiteral("\n") : QString()) + Numbered(i);
    area_->AppendText(t);
    all += t;
    if (i % 997 == 996) {
      plat::ShowPendingOutput();
      EXPECT_TRUE(EndInSight(view)) << i;
    }
  }
  plat::ShowPendingOutput();
  EXPECT_EQ(view->LineCount(), 20000);
  EXPECT_EQ(view->Text(), all);
  EXPECT_TRUE(EndInSight(view));
  QScrollBar* v = view->verticalScrollBar();
  // The scroll bar counts in lines, and its last position still shows a full page.
  EXPECT_EQ(v->maximum(), 20000 - v->pageStep());
  for (int i : {0, 1, 999, 1000, 5001, 12345, 19998, 19999}) EXPECT_EQ(view->Line(i), Numbered(i)) << i;
  // A selection from the first line to the last holds every line.
  view->SelectAll();
  EXPECT_EQ(view->SelectedText(), all);
  view->SetSelection({7000, 5}, {7001, 3});
  EXPECT_EQ(view->SelectedText(), Numbered(7000).mid(5) + "\n" + Numbered(7001).left(3));
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(view);
  ASSERT_TRUE(acc && acc->textInterface());
  EXPECT_EQ(acc->textInterface()->text(0, -1), all);
  int start = 0, end = 0;
  // The accessibility layer speaks in offsets into the whole text, with a break as one character,
  // so line and column have to be converted across thousands of lines.
  acc->textInterface()->selection(0, &start, &end);
  EXPECT_EQ(all.mid(start, end - start), view->SelectedText());
}

TEST_F(LogViewTest, TextIsReadThroughTheAccessibilityLayer) {
  LogView* view = MakeArea({0, 0, 600, 128});
  ASSERT_NE(view, nullptr);
  Append(QStringLiteral("Found PK3: a\\b.pk3"));
  Append(QStringLiteral("\nArenafile loaded from cache: b.arena"));
  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(view);
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->role(), QAccessible::EditableText);
  EXPECT_TRUE(acc->state().multiLine);
  EXPECT_TRUE(acc->state().editable);
  QAccessibleTextInterface* text = acc->textInterface();
  ASSERT_NE(text, nullptr);
  const QString all = QStringLiteral("Found PK3: a\\b.pk3\nArenafile loaded from cache: b.arena");
  EXPECT_EQ(text->text(0, -1), all);
  EXPECT_EQ(text->characterCount(), all.size());
  // "Found PK3: " is 11 characters long and the end offset is exclusive, so 11 to 18 gives the
  // seven characters of the path.
  EXPECT_EQ(text->text(11, 18), "a\\b.pk3");
  EXPECT_EQ(text->cursorPosition(), all.size());
  // The first line has 18 characters and its break one, so the second begins at 19, and
  // "Arenafile" with its 9 letters ends at 28.
  text->setSelection(0, 19, 28);
  EXPECT_EQ(view->SelectedText(), "Arenafile");
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 19);
  EXPECT_EQ(end, 28);
}

TEST_F(LogViewTest, TheMouseSelectsAndTheKeysCopy) {
  LogView* view = MakeArea({0, 0, 600, 128});
  ASSERT_NE(view, nullptr);
  Append(QStringLiteral("alpha beta"));
  Append(QStringLiteral("\ngamma delta"));
  Append(QStringLiteral("\nlast"));
  QWidget* port = view->viewport();
  const int h = view->LineHeight();
  // From the start of the first line into the middle of the second.
  QTest::mousePress(port, Qt::LeftButton, {}, QPoint(2, 4 + h / 2));
  // Text starts 4 pixels from the viewport's edges, so the middle of line n is at 4 + n * h + h /
  // 2. The width of "gam" puts the pointer right behind the third letter.
  QTest::mouseMove(port, QPoint(view->fontMetrics().horizontalAdvance("gam") + 4, 4 + h + h / 2));
  QTest::mouseRelease(port, Qt::LeftButton, {},
                      QPoint(view->fontMetrics().horizontalAdvance("gam") + 4, 4 + h + h / 2));
  EXPECT_EQ(view->SelectedText(), "alpha beta\ngam");
  view->setFocus();
  // Emptied first, so that text copied earlier can't make the check pass.
  QApplication::clipboard()->clear();
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "alpha beta\ngam");
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->SelectedText(), "alpha beta\ngamma delta\nlast");
  // The point lies behind "gamma de", inside the second word, and a double click selects that
  // whole word.
  QTest::mouseDClick(port, Qt::LeftButton, {},
                     QPoint(view->fontMetrics().horizontalAdvance("gamma de") + 4, 4 + h + h / 2));
  EXPECT_EQ(view->SelectedText(), "delta");
  // Copying is not editing: the view stays.
  EXPECT_EQ(View(), view);
  EXPECT_EQ(Editor(), nullptr);
  // A new line ends any selection and shows the end.
  Append(QStringLiteral("\nnewest"));
  // Selection and caret give way to the new line, so anything that should be kept has to be copied
  // before the next append.
  EXPECT_EQ(view->SelectedText(), "");
}

TEST_F(LogViewTest, TypingEditsTheTextAndLaterLinesGoToTheEnd) {
  LogView* view = MakeArea({0, 0, 600, 128});
  ASSERT_NE(view, nullptr);
  Append(QStringLiteral("first"));
  Append(QStringLiteral("\nsecond"));
  // Two pixels from the left is in front of the first letter, so the caret goes to the start of
  // line one and the typed letter lands there.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, 4 + view->LineHeight() / 2));
  view->setFocus();
  QTest::keyClick(view, Qt::Key_X);
  // Lets the change from view to editor finish. From here on the keys go to the editor, and the
  // old view pointer is no longer used.
  Drain();
  QPlainTextEdit* edit = Editor();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isVisible());
  EXPECT_EQ(View(), nullptr);
  EXPECT_EQ(area_->Text(), "xfirst\nsecond");
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "1st ");
  EXPECT_EQ(area_->Text(), "1st first\nsecond");
  // The caret still stands in the first line after the typing, yet the program's text goes to the
  // end and leaves the user's edit alone.
  Append(QStringLiteral("\nthird"));
  EXPECT_EQ(edit->toPlainText(), "1st first\nsecond\nthird");
  // The control keeps its place and size although another widget now stands behind it.
  EXPECT_EQ(area_->Left(), 0);
  EXPECT_EQ(area_->Width(), 600);
  EXPECT_EQ(area_->Height(), 128);
}

}  // namespace
