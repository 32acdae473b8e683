#pragma once
// A text area for a log of many thousands of lines. The text is kept once, as UTF-8 with
// the byte offset of each line, and only the lines in sight are laid out, when painted: a
// text document keeps several objects for every line. Lines further back than the last
// stretch are kept compressed, in blocks: a log repeats itself much. It looks, scrolls, selects and copies
// as a plain text edit without word wrap. Editing is left to a plain text edit that takes its
// place when the user begins to edit (see SetEditRequest).
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

namespace plat::detail {

class LogView : public QAbstractScrollArea {
 public:
  // A place in the text: line, and UTF-16 column within the line.
  struct Place {
    int line = 0;
    int column = 0;
    bool operator==(const Place& o) const { return line == o.line && column == o.column; }
    bool operator<(const Place& o) const { return line < o.line || (line == o.line && column < o.column); }
  };

  explicit LogView(QWidget* parent);

  // Appends at the end; a line break in the text begins a new line. Selection and cursor move
  // to the end, and the end is scrolled into sight, as text typed there would be.
  void Append(const QString& text);
  void SetText(const QString& text);
  QString Text() const;
  int LineCount() const { return int(starts_.size()); }
  QString Line(int line) const;
  qsizetype CharacterCount() const { return chars_; }
  // The selected text, lines joined by "\n"; empty when nothing is selected.
  QString SelectedText() const;
  void SelectAll();
  void Copy() const;
  // The line at the top of the viewport.
  int FirstVisibleLine() const;
  // Height of a line in pixels, as the painting uses it.
  int LineHeight() const;
  Place Cursor() const { return cursor_; }
  Place Anchor() const { return anchor_; }
  void SetSelection(Place anchor, Place cursor);
  // Offsets over the whole text (UTF-16, line breaks counted), for the accessibility layer.
  int OffsetOf(Place p) const;
  Place PlaceOf(int offset) const;
  // Called instead of handling a key, paste or context menu that edits: the owner puts an
  // editor in this view's place with the same text, selection and scroll position.
  void SetEditRequest(std::function<void(QEvent*)> request) { editRequest_ = std::move(request); }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QString LineAt(int line) const;
  int LineBegin(int line) const { return int(starts_[size_t(line)]); }
  int LineEnd(int line) const;  // byte offset behind the line, its break not included
  // Lines that fit into the viewport when it is scrolled to the end.
  int LinesInSight() const;
  void AdjustScrollBars();
  void EnsureCursorVisible();
  Place PlaceAt(const QPoint& viewportPos) const;
  int ColumnAt(const QString& line, qreal x) const;
  qreal XOf(const QString& line, int column) const;
  void StartBlink();

  // The bytes of the whole text from `from` to `to`, which lie in one block or in the tail.
  QByteArray Bytes(quint32 from, quint32 to) const;
  void SealTail();

  struct Block {
    quint32 begin = 0;  // byte offset of its first byte in the whole text
    quint32 size = 0;
    QByteArray packed;
  };
  std::vector<Block> blocks_;       // the text before tailBegin_, compressed
  quint32 tailBegin_ = 0;           // byte offset of the tail's first byte
  QByteArray tail_;                 // the rest of the text, as it is
  mutable int unpackedIndex_ = -1;  // the block last read, and its bytes
  mutable QByteArray unpacked_;
  std::vector<quint32> starts_{0};  // byte offset where each line begins
  qsizetype chars_ = 0;             // UTF-16 length of the whole text
  int widest_ = 0;                  // widest line laid out so far, margins included
  Place anchor_, cursor_;
  bool dragging_ = false;
  bool caretShown_ = false;
  QBasicTimer blink_;
  std::function<void(QEvent*)> editRequest_;
};

// Lets screen readers (and the tests, through AT-SPI) read a LogView's text.
void InstallLogViewAccessibility();

}  // namespace plat::detail
