// The main window and its controls on Qt Widgets.
#include <QAbstractListModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "platform/gui/gui_internal.h"
#include "platform/gui/log_view.h"
#include "platform/gui/test_canvas.h"
#include "platform/gui/window.h"

namespace plat {

namespace detail {

namespace {

// Shared state of the outputs whose painting is put off: OutputChanged enters them, PaintWaiting
// empties the list, and OutputBatch holds painting back. There is no lock, so all of these have to
// run on one thread.
struct PendingOutputs {
  // Not owned, and each output stands here at most once. ~DeferredOutput takes an entry out, so
  // that no pointer to a destroyed object stays on the list.
  std::vector<DeferredOutput*> waiting;
  std::chrono::steady_clock::time_point lastPaint{};
  int batches = 0;  // OutputBatch objects alive
};

PendingOutputs& Pending() {
  static PendingOutputs p;
  return p;
}

// Shows what waits, in the order in which the outputs first changed. An output that changes again
// during the painting goes onto the new, empty list and is not lost.
void PaintWaiting() {
  PendingOutputs& p = Pending();
  // Painting may deliver toolkit events, and with them new output: take the list first.
  std::vector<DeferredOutput*> now;
  now.swap(p.waiting);
  for (DeferredOutput* o : now) o->ShowPending();
  // Taken after the painting, so the pause counts from its end and a slow repaint does not use it
  // up.
  p.lastPaint = std::chrono::steady_clock::now();
}

}  // namespace

DeferredOutput::~DeferredOutput() {
  std::vector<DeferredOutput*>& w = Pending().waiting;
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

// Paints only when something waits and at least kOutputPaintMs have passed since the last
// painting. No timer is started here: output that comes too early stays on the list until a later
// call finds it due or ShowPendingOutput is called.
void ShowDueOutput() {
  const PendingOutputs& p = Pending();
  if (!p.waiting.empty() && std::chrono::steady_clock::now() - p.lastPaint >= std::chrono::milliseconds(kOutputPaintMs))
    PaintWaiting();
}

// The output keeps its newest content itself, so one entry is enough for many changes: ten status
// lines within the pause lead to one repaint, with the last line. While a batch is open the output
// is entered but not painted from here.
void OutputChanged(DeferredOutput* output) {
  PendingOutputs& p = Pending();
  if (std::find(p.waiting.begin(), p.waiting.end(), output) == p.waiting.end()) p.waiting.push_back(output);
  if (p.batches == 0) ShowDueOutput();
}

}  // namespace detail

// Paints at once, without regard to the pause or to open batches.
void ShowPendingOutput() {
  if (!detail::Pending().waiting.empty()) detail::PaintWaiting();
}

// Batches may nest: with two alive the count is 2, and only the end of the last one, at 0, looks
// for output that is due.
OutputBatch::OutputBatch() { ++detail::Pending().batches; }

// The end of a batch does not force a painting. Output that is not yet due stays on the list.
OutputBatch::~OutputBatch() {
  if (--detail::Pending().batches == 0) detail::ShowDueOutput();
}

namespace {

// Declared ahead because TopWidget and QtWindow need each other. The event handlers that call into
// the owner are defined below QtWindow, where its type is complete.
class QtWindow;

// The top-level widget: a close request becomes an event of the queue and the window stays.
class TopWidget : public QWidget {
 public:
  // Has no Qt parent, so nothing but the owner's destructor deletes it. The owner has to outlive
  // it, since the handlers use owner_ unchecked.
  TopWidget(QtWindow* owner, Qt::WindowFlags flags) : QWidget(nullptr, flags), owner_(owner) {}

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QtWindow* owner_;
};

// Where a widget stands that grows with the client area. When the widget is deleted the QPointer
// turns null; the entry stays in the list and Relayout passes over it.
struct Anchor {
  QPointer<QWidget> widget;
  int left, top, right, bottom;  // distances to the client area's edges
};

// The window is a TopWidget with two children, the client area for the controls and the status
// bar. All are held by QPointer, so the methods still answer, with 0 or an empty text, once Qt has
// deleted the widgets.
class QtWindow : public Window, public detail::DeferredOutput {
 public:
  QtWindow(const QString& title) {
    top_ = new TopWidget(this, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    top_->setWindowTitle(title);
    client_ = new QWidget(top_);
    status_ = new QStatusBar(top_);
    status_->setSizeGripEnabled(false);
    statusLabel_ = new QLabel(status_);
    // Without this QLabel guesses the format, and a status line that looks like HTML would be
    // shown as markup.
    statusLabel_->setTextFormat(Qt::PlainText);
    status_->addWidget(statusLabel_, 1);
  }
  ~QtWindow() override {
    adopted_.clear();  // controls first: they delete their widgets
    delete top_.data();
  }

  // Client area and status bar follow the top-level widget's size.
  void Relayout() {
    if (!top_) return;
    // The status bar gets its preferred height at the bottom and the client area the rest: 620
    // pixels with a bar of 20 give a client area of 600 and the bar at y = 600. A window lower
    // than the bar leaves a client height of 0, never a negative one.
    const int sh = status_->sizeHint().height();
    const int w = top_->width();
    const int ch = std::max(0, top_->height() - sh);
    status_->setGeometry(0, ch, w, top_->height() - ch);
    client_->setGeometry(0, 0, w, ch);
    for (const Anchor& a : anchors_) {
      // The distances to the edges stay fixed and the size follows. A widget at left 10 with width
      // 380 in a client area 400 wide has right = 10; at a width of 500 it becomes 500 - 10 - 10 =
      // 480 wide.
      if (a.widget) a.widget->setGeometry(a.left, a.top, w - a.left - a.right, ch - a.top - a.bottom);
    }
  }

  // Sizes the window by its client area, so that what is laid out in it gets exactly the room
  // asked for whatever frame a window manager adds, or none: the outer size follows from the
  // frame. (left, top) places the frame's top left corner as given, off the screen too.
  void Place(int left, int top, int clientWidth, int clientHeight) {
    const int sh = status_->sizeHint().height();
    top_->setFixedSize(std::max(1, clientWidth), std::max(1, clientHeight + sh));
    top_->move(left, top);
    // Qt holds the resize event of a hidden widget back until it is shown, so the layout is done
    // here directly. AddAnchor later measures against this client size.
    Relayout();
    top_->show();
    top_->raise();
    top_->activateWindow();
    detail::WaitExposed(top_->windowHandle(), 2000);
    // Lets the events that showing the window caused be handled before the caller goes on to add
    // controls.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  // Takes the distances from the client area's size at this moment, so the window must have been
  // placed before, and r must be the geometry the widget has just been given.
  void AddAnchor(QWidget* w, ControlRect r) {
    anchors_.push_back(
        Anchor{w, r.left, r.top, client_->width() - r.left - r.width, client_->height() - r.top - r.height});
  }
  // For a control that no one else keeps: it lives until the window is destroyed.
  void Adopt(std::unique_ptr<Control> c) { adopted_.push_back(std::move(c)); }
  QWidget* Client() const { return client_; }

  // Left and Top are those of the frame's corner, the one Place moves, while Width and Height
  // measure the client area. OuterWidth and OuterHeight include the frame.
  int Left() const override { return top_ ? top_->frameGeometry().x() : 0; }
  int Top() const override { return top_ ? top_->frameGeometry().y() : 0; }
  int Width() const override { return client_ ? client_->width() : 0; }
  int Height() const override { return client_ ? client_->height() : 0; }
  void SetText(const QString& text) override {
    if (top_) top_->setWindowTitle(text);
  }
  QString Text() const override { return top_ ? top_->windowTitle() : QString(); }
  void Focus() override {
    if (top_) top_->activateWindow();
  }
  // The test of top_ comes first, because NativeHandle gives 0 without a window and that must not
  // be compared with a missing active window.
  bool HasFocus() const override { return top_ && GetActiveWindow() == NativeHandle(); }
  void Redraw() override {
    if (top_) top_->update();
  }
  void SetStatusText(const QString& text) override {
    if (!statusLabel_) return;
    // Kept apart from the label, so StatusText returns the new text at once although the label may
    // show it later.
    statusText_ = text;
    statusWaiting_ = true;
    detail::OutputChanged(this);
  }
  QString StatusText() const override { return statusLabel_ ? statusText_ : QString(); }
  // Status lines arrive during blocking work too (download, scan), when no event is processed.
  void ShowPending() override {
    if (!statusWaiting_ || !statusLabel_) return;
    statusWaiting_ = false;
    statusLabel_->setText(statusText_);
    // repaint() draws immediately; update() would wait for the event loop.
    statusLabel_->repaint();
  }
  int OuterWidth() const override { return top_ ? top_->frameGeometry().width() : 0; }
  int OuterHeight() const override { return top_ ? top_->frameGeometry().height() : 0; }
  void SetIcon(const QImage& icon) override {
    // A null image takes the window's own icon away.
    if (top_) top_->setWindowIcon(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
  }
  void Minimize() override {
    if (top_) top_->showMinimized();
  }
  void Restore() override {
    if (!top_) return;
    top_->showNormal();
    top_->raise();
    top_->activateWindow();
  }
  bool IsMinimized() const override { return top_ && top_->isMinimized(); }
  // winId() creates the native window if the widget has none yet.
  quintptr NativeHandle() const override { return top_ ? quintptr(top_->winId()) : 0; }

 private:
  QPointer<TopWidget> top_;
  QPointer<QWidget> client_;
  QPointer<QStatusBar> status_;
  QPointer<QLabel> statusLabel_;
  std::vector<Anchor> anchors_;
  std::vector<std::unique_ptr<Control>> adopted_;
  QString statusText_;
  bool statusWaiting_ = false;
};

void TopWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  // QtWindow has two bases, so the pointer is converted to Window first: the event then carries
  // the address that the program knows the window by.
  PostEvent(Event{EventKind::WindowClose, static_cast<const Window*>(owner_), 0});
}

void TopWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  owner_->Relayout();
}

// The cast is not checked at run time. Every window passed to the functions that use it must be a
// QtWindow, which is what CreateMainWindow makes.
QtWindow& Impl(Window& w) { return static_cast<QtWindow&>(w); }

// What every control does the same way over its widget. The widget belongs to the window's
// client area; a control that outlives its window finds it gone.
template <class Interface, class W>
class QtControl : public Interface {
 public:
  // If the window went first, its children went with it and the QPointer is null; deleting null
  // does nothing.
  ~QtControl() override { delete w_.data(); }
  int Left() const override { return w_ ? w_->x() : 0; }
  int Top() const override { return w_ ? w_->y() : 0; }
  int Width() const override { return w_ ? w_->width() : 0; }
  int Height() const override { return w_ ? w_->height() : 0; }
  // Default for controls without a text of their own; those that have one override both SetText
  // and Text.
  void SetText(const QString&) override {}
  QString Text() const override { return {}; }
  void Focus() override {
    if (w_) detail::FocusWidget(w_);
  }
  bool HasFocus() const override { return w_ && detail::WidgetHasFocus(w_); }
  void Redraw() override {
    if (w_) w_->update();
  }
  W* Widget() const { return w_; }

 protected:
  // Goes through Interface before becoming an untyped pointer, so that it equals the address held
  // by the owner of the control, also where a class has a second base.
  const void* Source() const { return static_cast<const Interface*>(this); }
  // Set by the derived class's constructor and null before that. QtTextArea points it at another
  // widget later, so a pointer from Widget() should not be kept.
  QPointer<W> w_;
};

// The log area: a LogView, which keeps a long log in little memory, until the user begins to
// edit the text; then the plain text edit it stands for takes its place, with the same text,
// selection and scroll position, and gets the key, paste or menu request that began it.
class QtTextArea : public QtControl<TextArea, QWidget>, public detail::DeferredOutput {
 public:
  explicit QtTextArea(QWidget* parent) {
    auto* view = new detail::LogView(parent);
    view_ = view;
    w_ = view;
    view->SetEditRequest([this](QEvent* e) { BecomeEditor(e); });
  }
  void SetText(const QString& text) override {
    // Waiting text is older than the new text and would otherwise be added behind it. The control
    // may still be on the waiting list; ShowPending then finds nothing to do.
    waiting_.clear();
    if (view_)
      view_->SetText(text);
    else if (edit_)
      edit_->setPlainText(text);
  }
  // Includes what is not yet painted, so a caller reads back all it has appended.
  QString Text() const override {
    if (view_) return view_->Text() + waiting_;
    if (edit_) return edit_->toPlainText() + waiting_;
    return {};
  }
  void AppendText(const QString& text) override {
    if (!w_) return;
    waiting_ += text;
    detail::OutputChanged(this);
  }
  // One insertion and one repaint for all the text since the last, also in the middle of
  // blocking work that processes no events.
  void ShowPending() override {
    if (waiting_.isEmpty() || !w_) return;
    if (view_) {
      view_->Append(waiting_);
      waiting_.clear();
      view_->viewport()->repaint();
      return;
    }
    if (!edit_) return;
    // A cursor of its own, moved to the end, so the insertion does not land at the user's cursor
    // or replace the selection. Setting it on the editor afterwards drops the selection and moves
    // the cursor to the end, as LogView::Append does.
    QTextCursor c(edit_->document());
    c.movePosition(QTextCursor::End);
    c.insertText(waiting_);
    waiting_.clear();
    edit_->setTextCursor(c);
    edit_->ensureCursorVisible();
    edit_->viewport()->repaint();
  }

 private:
  // Builds the editor from the view's state, switches the pointers over, and only then hands on
  // the event. A second request from the old view, which lives on until the event loop deletes it,
  // finds view_ null and returns.
  void BecomeEditor(QEvent* e) {
    detail::LogView* view = view_;
    if (!view) return;
    auto* edit = new QPlainTextEdit(view->parentWidget());
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With undo on, appended output would become undo steps, and the user's undo could take log
    // text out again.
    edit->setUndoRedoEnabled(false);
    edit->setGeometry(view->geometry());
    // Text still in waiting_ is not part of this. It stays there, and ShowPending inserts it into
    // the editor later.
    edit->setPlainText(view->Text());
    QTextCursor c(edit->document());
    // Anchor first, then the cursor with KeepAnchor, which keeps the direction: anchor 12 and
    // cursor 5 select 5 to 12 with the cursor at the front.
    c.setPosition(view->OffsetOf(view->Anchor()));
    c.setPosition(view->OffsetOf(view->Cursor()), QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    edit->show();
    // A scroll bar cuts a value to its range, so the text and the geometry have to be in place
    // before the positions are carried over.
    edit->verticalScrollBar()->setValue(view->verticalScrollBar()->value());
    edit->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value());
    // Read before hide(), which takes the focus away from the view.
    const bool focused = view->hasFocus();
    edit_ = edit;
    w_ = edit;
    view_ = nullptr;
    if (focused) edit->setFocus(Qt::OtherFocusReason);
    view->hide();
    // This runs inside one of the view's own event handlers, so deleting it here would destroy the
    // object whose method is still on the stack.
    view->deleteLater();
    // Sent and not posted: the event belongs to the handler that is running, and posting would
    // hand its ownership to Qt. Keys go to the editor itself; other requests go to its viewport,
    // where a scroll area receives them.
    QCoreApplication::sendEvent(e->type() == QEvent::KeyPress ? static_cast<QWidget*>(edit) : edit->viewport(), e);
  }

  QPointer<detail::LogView> view_;
  QPointer<QPlainTextEdit> edit_;
  QString waiting_;
};

class QtSlider : public QtControl<Slider, QSlider> {
 public:
  explicit QtSlider(QWidget* parent) {
    w_ = new QSlider(Qt::Horizontal, parent);
    w_->setTickPosition(QSlider::TicksBelow);
    w_->setTickInterval(1);
    // A click beside the handle or a page key moves by one step; Qt's default is 10.
    w_->setPageStep(1);
    // valueChanged also comes when the program sets the value, so quiet_ keeps those changes from
    // being posted as actions of the user.
    QObject::connect(w_, &QSlider::valueChanged, w_, [this](int v) {
      if (!quiet_) PostEvent(Event{EventKind::ControlAction, Source(), v});
    });
  }
  void SetRange(int lo, int hi) override {
    if (!w_) return;
    quiet_ = true;
    // Can change the value as well: a slider at 8 that gets the range 0 to 5 moves to 5 and
    // signals it, hence the guard.
    w_->setRange(lo, hi);
    quiet_ = false;
  }
  void SetValue(int value) override {
    if (!w_) return;
    quiet_ = true;
    w_->setValue(value);
    quiet_ = false;
  }
  int Value() const override { return w_ ? w_->value() : 0; }

 private:
  bool quiet_ = false;
};

class QtLabel : public QtControl<Label, QLabel> {
 public:
  QtLabel(QWidget* parent, const QString& text) {
    w_ = new QLabel(parent);
    w_->setTextFormat(Qt::PlainText);
    w_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    w_->setText(text);
    // A label lets clicks through to what it overlaps, as native static text does.
    w_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void SetText(const QString& text) override {
    if (w_) w_->setText(text);
  }
  QString Text() const override { return w_ ? w_->text() : QString(); }
};

class QtPanel : public QtControl<Panel, QLabel> {
 public:
  explicit QtPanel(QWidget* parent) {
    w_ = new QLabel(parent);
    w_->setFrameShape(QFrame::NoFrame);
    // The pixmap is stretched to the size of the panel, without keeping its proportions.
    w_->setScaledContents(true);
  }
  void SetPicture(const QImage& picture, PictureMode) override {
    // A deep copy, so the picture does not depend on a pixel buffer the caller may own and free.
    // Picture() can return it even after the widget is gone.
    picture_ = picture.copy();
    if (!w_) return;
    if (picture_.isNull())
      w_->clear();
    else
      w_->setPixmap(QPixmap::fromImage(picture_));
  }
  bool HasPicture() const override { return !picture_.isNull(); }
  QImage Picture() const override { return picture_; }

 private:
  QImage picture_;
};

class QtButton : public QtControl<Button, QAbstractButton> {
 public:
  // Radio buttons with the same parent exclude one another in Qt. All those made here are children
  // of the client area, so they form one group per window, whatever frames are drawn around them.
  QtButton(QWidget* parent, const QString& text, bool radio) {
    if (radio)
      w_ = new QRadioButton(text, parent);
    else
      w_ = new QPushButton(text, parent);
    // clicked does not come from SetChecked, so the program's own changes post nothing. The value
    // is 1 for a radio button that is now checked, and 0 for a push button, which is not
    // checkable.
    QObject::connect(w_, &QAbstractButton::clicked, w_, [this](bool checked) {
      PostEvent(Event{EventKind::ControlAction, Source(), checked ? 1 : 0});
    });
  }
  void SetText(const QString& text) override {
    if (w_) w_->setText(text);
  }
  QString Text() const override { return w_ ? w_->text() : QString(); }
  // Qt refuses to uncheck the checked button of a group of several: to clear it, check another
  // one.
  void SetChecked(bool checked) override {
    if (w_) w_->setChecked(checked);
  }
  bool IsChecked() const override { return w_ && w_->isChecked(); }
};

class QtComboBox : public QtControl<ComboBox, QComboBox> {
 public:
  explicit QtComboBox(QWidget* parent) {
    w_ = new QComboBox(parent);
    w_->setEditable(false);
    // Only a choice by the user is an action.
    QObject::connect(w_, &QComboBox::activated, w_, [this](int index) {
      PostEvent(Event{EventKind::ControlAction, Source(), index});
    });
  }
  void AddItem(const QString& text) override {
    if (!w_) return;
    // The first item is not selected by itself: nothing is chosen until the program chooses.
    const int selected = w_->currentIndex();
    w_->addItem(text);
    if (selected < 0) w_->setCurrentIndex(-1);
  }
  int Count() const override { return w_ ? w_->count() : 0; }
  QString ItemText(int index) const override { return w_ ? w_->itemText(index) : QString(); }
  void SelectItem(int index) override {
    // An index out of range clears the choice: with three items, 3 and -1 both leave nothing
    // selected. No event follows, as activated is for the user's choices.
    if (w_) w_->setCurrentIndex(index >= 0 && index < w_->count() ? index : -1);
  }
  int SelectedIndex() const override { return w_ ? w_->currentIndex() : -1; }
};

// A frame and a title only. The controls it surrounds are its siblings in the client area, not its
// children, so clicks inside it have to pass through.
class QtGroupFrame : public QtControl<Control, QGroupBox> {
 public:
  QtGroupFrame(QWidget* parent, const QString& title) {
    w_ = new QGroupBox(title, parent);
    w_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void SetText(const QString& text) override {
    if (w_) w_->setTitle(text);
  }
  QString Text() const override { return w_ ? w_->title() : QString(); }
};

// Cuts a picture into squares as high as the picture and numbers them from the left.
class QtIconStrip : public IconStrip {
 public:
  explicit QtIconStrip(const QImage& strip) {
    const int side = strip.height();
    // A null image has height 0, and the loop below would then never advance.
    if (side <= 0) return;
    // A remainder narrower than a square is dropped: 70 x 16 pixels give squares at 0, 16, 32 and
    // 48, and the last 6 columns are unused.
    for (int x = 0; x + side <= strip.width(); x += side) pieces_.push_back(strip.copy(x, 0, side, side));
  }
  int Count() const override { return int(pieces_.size()); }
  int Side() const { return pieces_.empty() ? 0 : pieces_.front().height(); }
  // Icons are made at the first request and then kept. A QPixmap needs the GUI application while a
  // QImage does not, so a strip can be loaded before the GUI is started.
  QIcon Icon(int index) {
    if (index < 0 || index >= Count()) return {};
    if (icons_.size() != pieces_.size()) icons_.assign(pieces_.size(), QIcon());
    if (icons_[size_t(index)].isNull()) icons_[size_t(index)] = QIcon(QPixmap::fromImage(pieces_[size_t(index)]));
    return icons_[size_t(index)];
  }

 private:
  std::vector<QImage> pieces_;
  std::vector<QIcon> icons_;
};

constexpr int kIconRole = Qt::UserRole + 1;

// The entries of a list box: a text, an icon and a tooltip each, and nothing else, so that a
// list of many thousands of entries costs little more than their texts, which it shares
// with whoever made them. The few distinct tooltips are kept once; the entries stand in
// blocks, which grow without copying.
class ListModel : public QAbstractListModel {
 public:
  struct Entry {
    QString text;
    QString tooltip;
    int icon = -1;
  };

  // The entries have no children, so a valid parent has 0 rows, as Qt expects of a flat list.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(entries_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const Stored& e = entries_[size_t(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        return e.text;
      case Qt::ToolTipRole: {
        const QString& tip = tooltips_[e.tooltip];
        // An invalid QVariant means that there is no tooltip.
        return tip.isEmpty() ? QVariant() : QVariant(tip);
      }
      case Qt::DecorationRole:
        // Without a strip, or with a negative icon, nothing is drawn; an index beyond the strip's
        // end gives an empty icon.
        return strip_ && e.icon >= 0 ? QVariant(strip_->Icon(e.icon)) : QVariant();
      case kIconRole:
        return e.icon;
      default:
        return {};
    }
  }
  std::optional<Entry> At(int row) const {
    if (row < 0 || row >= int(entries_.size())) return std::nullopt;
    const Stored& e = entries_[size_t(row)];
    return Entry{e.text, tooltips_[e.tooltip], e.icon};
  }
  void Append(const Entry& e) {
    const int row = int(entries_.size());
    // The view must hear of the new row before and after the change, so the entry is added between
    // the two calls. The last row is also the first new one, as one entry is added at a time.
    beginInsertRows(QModelIndex(), row, row);
    entries_.push_back(Stored{e.text, TooltipIndex(e.tooltip), e.icon});
    endInsertRows();
  }
  void Clear() {
    beginResetModel();
    entries_.clear();
    entries_.shrink_to_fit();
    // Slot 0 always holds the empty tooltip, here as at construction, so an entry without one can
    // point to it.
    tooltips_.assign(1, QString());
    endResetModel();
  }
  void SetStrip(std::shared_ptr<QtIconStrip> strip) {
    strip_ = std::move(strip);
    // The rows stay the same and only their pictures are to be drawn anew. An empty list has no
    // first and last index to name.
    if (!entries_.empty()) emit dataChanged(index(0), index(int(entries_.size()) - 1), {Qt::DecorationRole});
  }

 private:
  struct Stored {
    QString text;
    quint32 tooltip = 0;  // index into tooltips_
    int icon = -1;
  };
  // Finds the tooltip or adds it: the tooltips "", "a", "a" get the indexes 0, 1, 1. The search is
  // linear, so adding an entry slows down with the number of distinct tooltips, not of entries.
  quint32 TooltipIndex(const QString& tooltip) {
    for (size_t i = 0; i < tooltips_.size(); ++i)
      if (tooltips_[i] == tooltip) return quint32(i);
    tooltips_.push_back(tooltip);
    return quint32(tooltips_.size() - 1);
  }

  std::deque<Stored> entries_;
  std::vector<QString> tooltips_{QString()};
  std::shared_ptr<QtIconStrip> strip_;
};

class QtListBox : public QtControl<ListBox, QListView> {
 public:
  explicit QtListBox(QWidget* parent) {
    w_ = new QListView(parent);
    model_ = new ListModel;
    // setModel does not take ownership; as a child of the view the model is deleted with it.
    model_->setParent(w_);
    w_->setModel(model_);
    w_->setSelectionMode(QAbstractItemView::SingleSelection);
    w_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view measures one row and takes the others to be alike, which saves measuring thousands
    // of entries.
    w_->setUniformItemSizes(true);
    // The selection model is the one setModel created, so this connection has to come after it.
    // With quiet_ set, changes made by the program are not posted; if the user's change leaves
    // nothing selected, the value is -1.
    QObject::connect(w_->selectionModel(), &QItemSelectionModel::selectionChanged, w_, [this] {
      if (!quiet_) PostEvent(Event{EventKind::ControlSelect, Source(), SelectedIndex()});
    });
    // The list's action is a double click only; Enter is polled by the program.
    QObject::connect(w_, &QAbstractItemView::doubleClicked, w_, [this](const QModelIndex& index) {
      PostEvent(Event{EventKind::ControlAction, Source(), index.isValid() ? index.row() : -1});
    });
  }
  void Clear() override {
    if (!w_) return;
    quiet_ = true;
    model_->Clear();
    quiet_ = false;
  }
  void AddItem(const QString& text, int icon, const QString& tooltip) override {
    if (!w_) return;
    quiet_ = true;
    model_->Append(ListModel::Entry{text, tooltip, icon});
    quiet_ = false;
  }
  int Count() const override { return w_ ? model_->rowCount(QModelIndex()) : 0; }
  QString ItemText(int index) const override {
    const auto e = w_ ? model_->At(index) : std::nullopt;
    return e ? e->text : QString();
  }
  QString ItemTooltip(int index) const override {
    const auto e = w_ ? model_->At(index) : std::nullopt;
    return e ? e->tooltip : QString();
  }
  int ItemIcon(int index) const override {
    const auto e = w_ ? model_->At(index) : std::nullopt;
    return e ? e->icon : -1;
  }
  void SelectItem(int index) override {
    if (!w_) return;
    quiet_ = true;
    QItemSelectionModel* selection = w_->selectionModel();
    if (index >= 0 && index < Count()) {
      const QModelIndex at = model_->index(index);
      // Moves the current row together with the selection, so the arrow keys go on from the
      // selected entry.
      selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
      w_->scrollTo(at);
    } else {
      // For an index out of range the current row is cleared too, or the keyboard would still
      // start from the old entry.
      selection->clearSelection();
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    quiet_ = false;
  }
  int SelectedIndex() const override {
    if (!w_) return -1;
    const QModelIndexList sel = w_->selectionModel()->selectedIndexes();
    return sel.isEmpty() ? -1 : sel.front().row();
  }
  void SetIconStrip(std::shared_ptr<IconStrip> strip) override {
    // A null strip, or one of another class, becomes null here and takes the icons away. The icon
    // size changes only for a strip that has pieces.
    auto icons = std::dynamic_pointer_cast<QtIconStrip>(strip);
    if (!w_) return;
    if (icons && icons->Side() > 0) w_->setIconSize(QSize(icons->Side(), icons->Side()));
    model_->SetStrip(std::move(icons));
  }

 private:
  bool quiet_ = false;
  // Valid only as long as w_ is, so the methods test w_ before they use it.
  ListModel* model_ = nullptr;  // owned by the view
};

// Keeps the concrete type, which CreateGroupFrame needs to reach the widget; the Create functions
// turn it into the interface type when they return.
template <class T>
std::unique_ptr<T> Placed(Window& parent, std::unique_ptr<T> c, ControlRect r, Layout layout) {
  detail::PlaceControl(parent, c->Widget(), r, layout);
  return c;
}

}  // namespace

namespace detail {

QWidget* ClientArea(Window& window) { return Impl(window).Client(); }

void PlaceControl(Window& window, QWidget* widget, ControlRect r, Layout layout) {
  if (!widget) return;
  widget->setGeometry(r.left, r.top, r.width, r.height);
  // A child added to a window that is already visible stays hidden until it is shown.
  widget->show();
  // With another layout no anchor is recorded, and Relayout leaves the widget where it is.
  if (layout == Layout::AllEdges) Impl(window).AddAnchor(widget, r);
}

void Adopt(Window& window, std::unique_ptr<Control> control) { Impl(window).Adopt(std::move(control)); }

bool WidgetHasFocus(const QWidget* widget) {
  if (!widget) return false;
  QWidget* top = widget->window();
  QWindow* focus = QGuiApplication::focusWindow();
  // A window of our own inside the top-level (the canvas) holds the keyboard instead.
  if (focus && top->windowHandle() && focus != top->windowHandle() && TopLevelOf(focus) == top->windowHandle())
    return false;
  // focusWidget() remembers the widget last focused within its window, even while that window is
  // inactive. The answer is therefore about the place within the window, not about which program
  // has the keyboard.
  return top->focusWidget() == widget;
}

void FocusWidget(QWidget* widget) {
  if (!widget) return;
  QWidget* top = widget->window();
  QWindow* focus = QGuiApplication::focusWindow();
  if (focus && top->windowHandle() && focus != top->windowHandle() && TopLevelOf(focus) == top->windowHandle())
    top->windowHandle()->requestActivate();
  widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace detail

std::shared_ptr<IconStrip> LoadIconStrip(const QImage& strip) { return std::make_shared<QtIconStrip>(strip); }

std::unique_ptr<Window> CreateMainWindow(const QString& title, int left, int top, int clientWidth, int clientHeight) {
  // Comes first, because Qt cannot create a widget before the application object exists.
  StartGui();
  auto w = std::make_unique<QtWindow>(title);
  w->Place(left, top, clientWidth, clientHeight);
  return w;
}

std::unique_ptr<TextArea> CreateTextArea(Window& parent, ControlRect r, Layout layout) {
  return Placed(parent, std::make_unique<QtTextArea>(detail::ClientArea(parent)), r, layout);
}

std::unique_ptr<Slider> CreateSlider(Window& parent, ControlRect r, Layout layout) {
  return Placed(parent, std::make_unique<QtSlider>(detail::ClientArea(parent)), r, layout);
}

std::unique_ptr<Label> CreateLabel(Window& parent, ControlRect r, const QString& text, Layout layout) {
  return Placed(parent, std::make_unique<QtLabel>(detail::ClientArea(parent), text), r, layout);
}

std::unique_ptr<Panel> CreatePanel(Window& parent, ControlRect r, Layout layout) {
  return Placed(parent, std::make_unique<QtPanel>(detail::ClientArea(parent)), r, layout);
}

std::unique_ptr<Button> CreateRadioButton(Window& parent, ControlRect r, const QString& text, Layout layout) {
  return Placed(parent, std::make_unique<QtButton>(detail::ClientArea(parent), text, true), r, layout);
}

std::unique_ptr<Button> CreatePushButton(Window& parent, ControlRect r, const QString& text, Layout layout) {
  return Placed(parent, std::make_unique<QtButton>(detail::ClientArea(parent), text, false), r, layout);
}

std::unique_ptr<ComboBox> CreateComboBox(Window& parent, ControlRect r, Layout layout) {
  return Placed(parent, std::make_unique<QtComboBox>(detail::ClientArea(parent)), r, layout);
}

std::unique_ptr<Control> CreateGroupFrame(Window& parent, ControlRect r, const QString& title, Layout layout) {
  auto frame = Placed(parent, std::make_unique<QtGroupFrame>(detail::ClientArea(parent), title), r, layout);
  // The frame surrounds controls made before it; it must not cover them.
  if (frame->Widget()) frame->Widget()->lower();
  return frame;
}

std::unique_ptr<ListBox> CreateListBox(Window& parent, ControlRect r, Layout layout) {
  return Placed(parent, std::make_unique<QtListBox>(detail::ClientArea(parent)), r, layout);
}

std::unique_ptr<Window> MakeTestWindowWithCanvas(int width, int height, Canvas** canvas) {
  StartGui();
  auto w = CreateMainWindow(QStringLiteral("test canvas"), 0, 0, width, height);
  auto c = CreateCanvas(*w, ControlRect{0, 0, width, height}, Layout::Default);
  // The caller gets a plain pointer before the ownership moves to the window: it is valid until
  // the window is destroyed and must not be deleted. Passing null for canvas is allowed.
  if (canvas) *canvas = c.get();
  detail::Adopt(*w, std::move(c));
  return w;
}

}  // namespace plat
