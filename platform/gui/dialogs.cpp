#include "platform/gui/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "platform/gui/window.h"

namespace plat {

namespace {

QString& Title() {
  static QString t;
  return t;
}

std::function<int(const DialogRequest&)>& Responder() {
  static std::function<int(const DialogRequest&)> r;
  return r;
}

// Shows a modal box and returns the button that closed it; closing it by its frame or Esc
// presses the escape button.
int Show(DialogKind kind, const QString& text, DialogIcon icon) {
  // The log and the status bar behind the dialog tell what led to it.
  ShowPendingOutput();
  if (Responder()) return Responder()(DialogRequest{kind, text, icon});
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return kind == DialogKind::Proceed ? -1 : 0;
  }
  QMessageBox box(icon == DialogIcon::Warning ? QMessageBox::Warning : QMessageBox::Information, Title(), text,
                  QMessageBox::NoButton);
  box.setTextFormat(Qt::PlainText);  // names from files must not turn into markup
  box.setWindowModality(Qt::ApplicationModal);
  QAbstractButton* yes = nullptr;
  QAbstractButton* no = nullptr;
  switch (kind) {
    case DialogKind::Notify:
      box.setDefaultButton(box.addButton(QMessageBox::Ok));
      box.setEscapeButton(box.button(QMessageBox::Ok));
      break;
    case DialogKind::Confirm:
      yes = box.addButton(QMessageBox::Ok);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(static_cast<QPushButton*>(yes));
      box.setEscapeButton(box.button(QMessageBox::Cancel));
      break;
    case DialogKind::Proceed:
      yes = box.addButton(QMessageBox::Yes);
      no = box.addButton(QMessageBox::No);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(static_cast<QPushButton*>(yes));
      box.setEscapeButton(box.button(QMessageBox::Cancel));
      break;
  }
  box.setWindowFlag(Qt::WindowStaysOnTopHint);  // last: the set-up above resets the flags
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (kind == DialogKind::Proceed) return clicked == yes ? 1 : clicked == no ? 0 : -1;
  return clicked && clicked == yes ? 1 : 0;
}

}  // namespace

void SetApplicationTitle(const QString& title) { Title() = title; }
QString ApplicationTitleText() { return Title(); }

void Notify(const QString& text, DialogIcon icon) { Show(DialogKind::Notify, text, icon); }
int Confirm(const QString& text, DialogIcon icon) { return Show(DialogKind::Confirm, text, icon); }
int Proceed(const QString& text, DialogIcon icon) { return Show(DialogKind::Proceed, text, icon); }

void SetDialogResponder(std::function<int(const DialogRequest&)> responder) { Responder() = std::move(responder); }

}  // namespace plat
