#pragma once
// Message dialogs: modal, on top, with the application title as caption.
#include <QString>
#include <functional>

namespace plat {

enum class DialogIcon { Information, Warning };
enum class DialogKind { Notify, Confirm, Proceed };

struct DialogRequest {
  DialogKind kind;
  QString text;
  DialogIcon icon;
};

void SetApplicationTitle(const QString& title);
QString ApplicationTitleText();

// OK only.
void Notify(const QString& text, DialogIcon icon = DialogIcon::Information);
// OK and Cancel: 1 for OK, else 0.
int Confirm(const QString& text, DialogIcon icon = DialogIcon::Information);
// Yes, No and Cancel: 1, 0 or -1; closing the dialog counts as Cancel.
int Proceed(const QString& text, DialogIcon icon = DialogIcon::Information);

// Tests answer dialogs without a person: the responder gets each request and returns
// the answer (ignored for Notify). An empty function shows real dialogs again.
void SetDialogResponder(std::function<int(const DialogRequest&)> responder);

}  // namespace plat
