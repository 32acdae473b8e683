/*
 * Keeps a growing log as UTF-8 text and shows it like a plain text edit without wrapping. New text
 * enters an uncompressed tail. Once the tail is large enough, its finished lines are sealed into a
 * compressed block, while an index of line starts, counted in bytes over the whole log, still
 * locates every line. Painting, mouse handling and selection fetch single lines through that index
 * and lay them out anew each time, so scrolling and cursor code must agree on line height and
 * margin. Keys and clicks that would edit are handed to a callback instead of changing the text.
 * An accessibility adapter at the end exposes text, cursor and selection as character offsets,
 * which differ from the byte offsets as soon as the log holds non-ASCII text.
 */
#include "platform/gui/log_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace plat::detail {

namespace {

// What a plain text edit keeps around its text: the document margin.
constexpr int kMargin = 4;
// The uncompressed tail grows to this much before its lines are compressed.
constexpr qsizetype kTailBytes = 64 * 1024;

// One line laid out as a plain text edit lays out a block without wrapping.
struct LaidOut {
  // The line is given a huge width and is placed at the margin, so x values taken from it already
  // include kMargin. `line` refers to data inside `layout` and is usable only while this object
  // lives.
  LaidOut(const QString& text, const QFont& font) : layout(text, font) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(qreal(1 << 24));
    line.setPosition(QPointF(kMargin, 0));
    layout.endLayout();
  }
  QTextLayout layout;
  QTextLine line;
};

// Keys that a text editor acts on: text, and the keys that edit or move the cursor. A
// modifier alone, a function key or Esc does nothing in one.
bool EditsOrMoves(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Insert:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Paste:
    case Qt::Key_Cut:
      return true;
    default:
      break;
  }
  const QString text = e->text();
  // Shortcuts such as Ctrl+V carry a control character or no printable text, so they are
  // recognised by their key sequence rather than by isPrint().
  return !text.isEmpty() && (text.at(0).isPrint() || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
                             e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo));
}

// Measured on an empty line laid out like the real ones, so painting and hit testing use the same
// height. Negative leading shrinks it: height 15 with leading -1.5 gives 15 + ceil(-1.5) = 14.
qreal LineHeightOf(const QFont& font) {
  const LaidOut probe(QString(), font);
  qreal h = probe.line.height();
  if (probe.line.leading() < 0) h += std::ceil(probe.line.leading());
  return h;
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  // The factory must be in place before anything asks for this widget's accessible interface.
  InstallLogViewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // With both bars permanently shown, growing text does not change the viewport size that the
  // scroll ranges are computed from.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::IBeamCursor);
  horizontalScrollBar()->setSingleStep(20);
  // The vertical bar counts lines, the horizontal one pixels.
  verticalScrollBar()->setSingleStep(1);
  AdjustScrollBars();
}

// Adds text at the end, moves the cursor there and scrolls to it; any selection is dropped. The
// text need not end in a line break: the next call continues the last line.
void LogView::Append(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // Taken before the bytes are added, so it is the log offset of the first new byte. With
  // tailBegin_ 100 and 20 bytes in the tail, appending "x\ny" finds the break at index 1 and
  // records a line start at 120 + 1 + 1 = 122.
  const quint32 base = tailBegin_ + quint32(tail_.size());
  tail_.append(bytes);
  for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
    starts_.push_back(base + quint32(i) + 1);
  chars_ += text.size();
  if (tail_.size() >= kTailBytes) SealTail();
  const int last = LineCount() - 1;
  anchor_ = cursor_ = Place{last, int(LineAt(last).size())};
  // The ranges must grow before the cursor is brought into view, because a scroll bar clamps its
  // value to its current maximum.
  AdjustScrollBars();
  EnsureCursorVisible();
  viewport()->update();
  if (QAccessible::isActive()) {
    // The event wants the offset where the insertion began, and chars_ already includes the new
    // text.
    QAccessibleTextInsertEvent inserted(this, int(chars_ - text.size()), text);
    QAccessible::updateAccessibility(&inserted);
  }
}

// Resets the storage, the line index and the counters together, then lets Append() build them up
// again; a member left out here would describe the old text.
void LogView::SetText(const QString& text) {
  blocks_.clear();
  tailBegin_ = 0;
  tail_.clear();
  tail_.squeeze();
  // The cache is keyed by block index alone. Without this reset, block 0 of the new text would be
  // read from the old block 0.
  unpackedIndex_ = -1;
  unpacked_.clear();
  // Even an empty log has one line, starting at byte 0. The clamps to LineCount() - 1 elsewhere
  // depend on that.
  starts_.assign(1, 0);
  chars_ = 0;
  // Only ever raised while lines are laid out, so it has to be cleared for the horizontal range to
  // shrink.
  widest_ = 0;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  Append(text);
  anchor_ = cursor_ = Place{};
  AdjustScrollBars();
  viewport()->update();
}

// Moves the finished lines of the tail into a new compressed block. Offsets in starts_ count from
// the beginning of the log, so they stay valid when the bytes move.
void LogView::SealTail() {
  // Up to the last line's beginning: a block holds whole lines, and the last line may grow.
  const quint32 cut = starts_.back() - tailBegin_;
  // The tail holds nothing but one unfinished line. It stays uncompressed, and may exceed
  // kTailBytes, until a line break arrives.
  if (cut == 0) return;
  Block b;
  b.begin = tailBegin_;
  b.size = cut;
  b.packed = qCompress(reinterpret_cast<const uchar*>(tail_.constData()), qsizetype(cut), 6);
  b.packed.squeeze();
  blocks_.push_back(std::move(b));
  tail_.remove(0, cut);
  tail_.squeeze();
  tailBegin_ += cut;
}

// Returns the bytes [from, to) of the log. The range must lie within one block or within the tail;
// a single line does, since blocks are cut at line starts.
QByteArray LogView::Bytes(quint32 from, quint32 to) const {
  if (from >= tailBegin_) return tail_.mid(from - tailBegin_, to - from);
  // The block that holds `from`: the last one that begins at or before it.
  const auto it =
      std::upper_bound(blocks_.begin(), blocks_.end(), from, [](quint32 at, const Block& b) { return at < b.begin; });
  // With blocks beginning at 0 and 70000, offset 69000 stops the search at the second block, so
  // index 0 is used.
  if (it == blocks_.begin()) return {};
  const int index = int(it - blocks_.begin()) - 1;
  const Block& b = blocks_[size_t(index)];
  // One unpacked block is kept, so reading neighbouring lines decompresses it once. Sealing only
  // adds blocks at the end, so a cached index keeps its meaning until SetText().
  if (unpackedIndex_ != index) {
    unpacked_ = qUncompress(b.packed);
    unpackedIndex_ = index;
  }
  return unpacked_.mid(from - b.begin, to - from);
}

// Unpacks every block without touching the one-block cache; the cost grows with the whole log.
QString LogView::Text() const {
  QByteArray all;
  all.reserve(qsizetype(tailBegin_) + tail_.size());
  for (const Block& b : blocks_) all += qUncompress(b.packed);
  all += tail_;
  return QString::fromUtf8(all);
}

int LogView::LineEnd(int line) const {
  return line + 1 < LineCount() ? int(starts_[size_t(line) + 1]) - 1 : int(tailBegin_ + quint32(tail_.size()));
}

QString LogView::LineAt(int line) const {
  if (line < 0 || line >= LineCount()) return {};
  const int begin = LineBegin(line);
  return QString::fromUtf8(Bytes(quint32(begin), quint32(LineEnd(line))));
}

QString LogView::Line(int line) const { return LineAt(line); }

int LogView::LineHeight() const { return int(LineHeightOf(font())); }

int LogView::LinesInSight() const {
  // As a plain text edit counts them for its scroll range: whole lines, below the top margin
  // and one pixel.
  const int h = std::max(1, LineHeight());
  const int visible = viewport()->height() - kMargin - 1;
  // A viewport 205 pixels high with 16-pixel lines gives (205 - 4 - 1) / 16 = 12 lines; a log of
  // 100 lines then scrolls from 0 to 88.
  return std::max(0, visible / h);
}

int LogView::FirstVisibleLine() const { return verticalScrollBar()->value(); }

// Must run whenever the line count, the viewport size or the font changes. It lays out at most one
// line more than fits in sight, so its cost does not depend on the log's length.
void LogView::AdjustScrollBars() {
  const int inSight = LinesInSight();
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, std::max(0, LineCount() - inSight));
  v->setPageStep(inSight);
  // The lines at the end are laid out for the range, as a plain text edit does: they count
  // towards the widest.
  for (int i = std::max(0, LineCount() - inSight - 1); i < LineCount(); ++i) {
    const LaidOut l(LineAt(i), font());
    widest_ = std::max(widest_, int(l.line.naturalTextWidth() + 2 * kMargin));
  }
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, std::max(0, widest_ - viewport()->width()));
  h->setPageStep(viewport()->width());
}

qreal LogView::XOf(const QString& line, int column) const {
  const LaidOut l(line, font());
  return l.line.cursorToX(column);
}

int LogView::ColumnAt(const QString& line, qreal x) const {
  const LaidOut l(line, font());
  return l.line.xToCursor(x, QTextLine::CursorBetweenCharacters);
}

// Scrolls only as far as the cursor needs, first by lines, then by pixels. It relies on a vertical
// range that already covers the cursor's line.
void LogView::EnsureCursorVisible() {
  QScrollBar* v = verticalScrollBar();
  const int top = v->value();
  const qreal lh = LineHeightOf(font());
  const int height = viewport()->height();
  // Below the viewport: the cursor's line goes to the bottom, as many whole lines above it
  // as fit.
  const qreal y = (top == 0 ? kMargin : 0) + (cursor_.line - top) * lh;
  if (cursor_.line < top) {
    v->setValue(cursor_.line);
  } else if (y + lh >= height) {
    const int fit = std::max(1, int(height / lh));
    v->setValue(std::min(v->maximum(), std::max(0, cursor_.line - fit + 1)));
  }
  const QString line = LineAt(cursor_.line);
  QScrollBar* h = horizontalScrollBar();
  const int x = int(XOf(line, cursor_.column)) - h->value();
  // A strip of five pixels on either side of the caret, so that it does not end up right at the
  // edge.
  const QRect rect(x - 5, 0, 11, 1);
  if (rect.left() < 0 || rect.right() > viewport()->width()) {
    const LaidOut l(line, font());
    widest_ = std::max(widest_, int(l.line.naturalTextWidth() + 2 * kMargin));
    h->setRange(0, std::max(0, widest_ - viewport()->width()));
    // Centres the caret: at x 600 in a viewport 400 wide, the value asked for is 600 - 200 = 400,
    // which the bar cuts to its range. That range was widened just above for this line's width.
    h->setValue(rect.center().x() + h->value() - viewport()->width() / 2);
  }
}

// Walks down from the first visible line and fetches only lines that touch the area to repaint. It
// may raise widest_, which reaches the horizontal bar with the next range update.
void LogView::paintEvent(QPaintEvent* e) {
  QPainter painter(viewport());
  const int top = verticalScrollBar()->value();
  const qreal lh = LineHeightOf(font());
  QPointF offset(-horizontalScrollBar()->value(), top == 0 ? kMargin : 0);
  QRect er = e->rect();
  const int maxX = int(offset.x() + std::max(qreal(viewport()->width()), qreal(widest_)) - kMargin);
  er.setRight(std::min(er.right(), maxX));
  painter.setClipRect(er);
  painter.setBrushOrigin(offset);
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  QTextCharFormat selected;
  selected.setBackground(palette().brush(group, QPalette::Highlight));
  selected.setForeground(palette().brush(group, QPalette::HighlightedText));
  painter.setPen(palette().text().color());
  const Place from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  for (int i = top; i < LineCount(); ++i) {
    if (offset.y() + lh >= er.top() && offset.y() <= er.bottom()) {
      const QString text = LineAt(i);
      LaidOut l(text, font());
      widest_ = std::max(widest_, int(l.line.naturalTextWidth() + 2 * kMargin));
      QList<QTextLayout::FormatRange> selections;
      if (from < to && i >= from.line && i <= to.line) {
        // A line whose break is selected as well shows it as one more character.
        const int start = i == from.line ? from.column : 0;
        // With "abc" selected from column 1 into the next line, this gives start 1 and end 4: "bc"
        // plus the break.
        const int end = i == to.line ? to.column : int(text.size()) + 1;
        if (end > start) selections.append(QTextLayout::FormatRange{start, end - start, selected});
      }
      l.layout.draw(&painter, offset, selections, er);
      if (caretShown_ && i == cursor_.line) l.layout.drawCursor(&painter, offset, cursor_.column, 1);
    }
    offset.ry() += lh;
    if (offset.y() > viewport()->height()) break;
  }
}

void LogView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  AdjustScrollBars();
}

void LogView::scrollContentsBy(int, int) { viewport()->update(); }

// The inverse of the painting arithmetic: any point, even outside the viewport, yields an existing
// line.
LogView::Place LogView::PlaceAt(const QPoint& pos) const {
  const int top = verticalScrollBar()->value();
  const qreal lh = LineHeightOf(font());
  const qreal y = pos.y() - (top == 0 ? kMargin : 0);
  int line = top + int(std::floor(y / lh));
  line = std::clamp(line, 0, LineCount() - 1);
  const QString text = LineAt(line);
  return Place{line, ColumnAt(text, pos.x() + horizontalScrollBar()->value())};
}

// Accepts any places: the line is clamped first because the column limit depends on it. The anchor
// may lie after the cursor; readers sort the two.
void LogView::SetSelection(Place anchor, Place cursor) {
  auto clamp = [this](Place p) {
    p.line = std::clamp(p.line, 0, LineCount() - 1);
    p.column = std::clamp(p.column, 0, int(LineAt(p.line).size()));
    return p;
  };
  anchor_ = clamp(anchor);
  cursor_ = clamp(cursor);
  viewport()->update();
}

// Joins the selected parts with '\n'; a break counts as selected only when the selection goes on
// into the following line.
QString LogView::SelectedText() const {
  const Place from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  if (!(from < to)) return {};
  QString out;
  for (int i = from.line; i <= to.line; ++i) {
    const QString text = LineAt(i);
    const int start = i == from.line ? from.column : 0;
    const int end = i == to.line ? to.column : int(text.size());
    out += text.mid(start, end - start);
    if (i < to.line) out += QChar('\n');
  }
  return out;
}

void LogView::SelectAll() {
  const int last = LineCount() - 1;
  SetSelection(Place{0, 0}, Place{last, int(LineAt(last).size())});
}

void LogView::Copy() const {
  const QString text = SelectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

int LogView::OffsetOf(Place p) const {
  p.line = std::clamp(p.line, 0, LineCount() - 1);
  // Counted back from the end, where the cursor mostly is.
  qsizetype after = 0;
  for (int i = LineCount() - 1; i > p.line; --i) after += LineAt(i).size() + 1;
  const qsizetype size = LineAt(p.line).size();
  return int(chars_ - after - size + std::clamp(qsizetype(p.column), qsizetype(0), size));
}

LogView::Place LogView::PlaceOf(int offset) const {
  int left = std::max(0, offset);
  for (int i = 0; i < LineCount(); ++i) {
    const int n = int(LineAt(i).size());
    if (left <= n || i + 1 == LineCount()) return Place{i, std::min(left, n)};
    left -= n + 1;
  }
  return {};
}

void LogView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
    // Pasting the selection is an edit.
    if (editRequest_) editRequest_(e);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  const Place at = PlaceAt(e->position().toPoint());
  // Shift keeps the anchor, so the click extends the existing selection.
  if (e->modifiers() & Qt::ShiftModifier)
    cursor_ = at;
  else
    anchor_ = cursor_ = at;
  dragging_ = true;
  StartBlink();
  viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint pos = e->position().toPoint();
  // Scrolling comes before PlaceAt(), which reads the new scroll position; dragging beyond an edge
  // moves one line per mouse event.
  if (pos.y() < 0)
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  else if (pos.y() > viewport()->height())
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  cursor_ = PlaceAt(pos);
  viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = SelectedText();
  // An empty selection leaves the previous content of the selection clipboard alone.
  if (clipboard->supportsSelection() && !text.isEmpty()) clipboard->setText(text, QClipboard::Selection);
}

void LogView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const Place at = PlaceAt(e->position().toPoint());
  const QString text = LineAt(at.line);
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(at.column);
  int start = at.column, end = at.column;
  // In "foo bar", column 5 is inside a word and selects 4 to 7. A boundary that starts no word
  // leaves start and end equal, so nothing is selected.
  if (!words.isAtBoundary() || (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
    start = int(words.isAtBoundary() ? words.position() : words.toPreviousBoundary());
    // Searching backwards moved the finder; without going back, the next boundary could be the
    // clicked position's own start instead of the word's end.
    words.setPosition(at.column);
    end = int(words.toNextBoundary());
    if (end < 0) end = int(text.size());
    if (start < 0) start = 0;
  }
  anchor_ = Place{at.line, start};
  cursor_ = Place{at.line, end};
  // Mouse movement before the button is released must not replace the word selection. The release
  // still copies it to the selection clipboard.
  dragging_ = false;
  viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* e) {
  // Tested before EditsOrMoves(): a platform may bind copying to Ctrl+Insert, and Insert counts as
  // an editing key there.
  if (e->matches(QKeySequence::Copy)) {
    Copy();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  if (editRequest_ && EditsOrMoves(e)) {
    editRequest_(e);
    return;
  }
  // Leaves the key to the parent widget.
  e->ignore();
}

void LogView::contextMenuEvent(QContextMenuEvent* e) {
  if (editRequest_) editRequest_(e);
}

bool LogView::focusNextPrevChild(bool) {
  // Tab is typed into the text, as in any text area that is not read-only.
  return false;
}

// Shows the caret at once and restarts its rhythm: a flash time of 1000 ms toggles it every 500
// ms. Below 2 the half period would be 0, so the caret stays lit without a timer.
void LogView::StartBlink() {
  if (!hasFocus()) return;
  caretShown_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  if (flash >= 2)
    blink_.start(flash / 2, this);
  else
    blink_.stop();
}

void LogView::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  StartBlink();
  // The selection colours depend on focus, so the whole viewport is repainted, not just the caret.
  viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  blink_.stop();
  caretShown_ = false;
  viewport()->update();
}

void LogView::timerEvent(QTimerEvent* e) {
  // Other timers on this widget belong to the base class.
  if (e->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(e);
    return;
  }
  caretShown_ = !caretShown_;
  viewport()->update();
}

void LogView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // Widths measured in the old font no longer apply, and widest_ would otherwise never fall.
    widest_ = 0;
    AdjustScrollBars();
  }
}

namespace {

// What screen readers and the tests read: a multi-line editable text, as a plain text edit
// presents itself.
class AccessibleLogView : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit AccessibleLogView(LogView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}
  LogView* View() const { return static_cast<LogView*>(widget()); }

  // The base class does not know the text interface; without this cast, clients would find no text
  // methods on the widget.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.editable = true;
    s.selectableText = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return View()->Text();
    return QAccessibleWidget::text(t);
  }

  // Reports the range in text order whichever way it was dragged, and 0 to 0 when there is no
  // selection or the index is not 0.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0) return;
    const LogView* v = View();
    const LogView::Place a = std::min(v->Anchor(), v->Cursor()), b = std::max(v->Anchor(), v->Cursor());
    if (!(a < b)) return;
    *start = v->OffsetOf(a);
    *end = v->OffsetOf(b);
  }
  int selectionCount() const override { return View()->Anchor() == View()->Cursor() ? 0 : 1; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Collapses the selection onto the cursor, which stays where it is.
  void removeSelection(int) override { View()->SetSelection(View()->Cursor(), View()->Cursor()); }
  void setSelection(int, int start, int end) override {
    View()->SetSelection(View()->PlaceOf(start), View()->PlaceOf(end));
  }
  int cursorPosition() const override { return View()->OffsetOf(View()->Cursor()); }
  void setCursorPosition(int position) override {
    const LogView::Place p = View()->PlaceOf(position);
    View()->SetSelection(p, p);
  }
  QString text(int start, int end) const override {
    const QString all = View()->Text();
    // A negative or too large end means the end of the text; start is then clamped to it, so the
    // length cannot be negative.
    if (end < 0 || end > all.size()) end = int(all.size());
    start = std::clamp(start, 0, end);
    return all.mid(start, end - start);
  }
  int characterCount() const override { return int(View()->CharacterCount()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }
};

// Qt offers objects of every kind to the factory. Returning null for the others lets Qt go on to
// its own interfaces for them.
QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<LogView*>(object)) return new AccessibleLogView(view);
  return nullptr;
}

}  // namespace

void InstallLogViewAccessibility() {
  // The static initialiser runs once per process, so creating more views does not install the
  // factory again.
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleFor);
    return true;
  }();
  (void)installed;
}

}  // namespace plat::detail
