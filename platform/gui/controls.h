#pragma once
// The window and its controls, as the launcher uses them. Geometry is in client pixels
// of the main window: (left, top, width, height).
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

namespace plat {

class Image;

// Anchors: a control that keeps its distance to every edge when the client area changes.
enum class Layout { Default, AllEdges };

class Control {
 public:
  virtual ~Control() = default;
  virtual int Left() const = 0;
  virtual int Top() const = 0;
  virtual int Width() const = 0;   // client width
  virtual int Height() const = 0;  // client height
  virtual void SetText(const QString& text) = 0;
  virtual QString Text() const = 0;
  virtual void Focus() = 0;
  virtual bool HasFocus() const = 0;
  virtual void Redraw() = 0;
};

// Drop-in icon strip: square icons cut side by side from one image.
class IconStrip {
 public:
  virtual ~IconStrip() = default;
  virtual int Count() const = 0;
};
std::shared_ptr<IconStrip> LoadIconStrip(const QImage& strip);

class ListBox : public Control {
 public:
  virtual void Clear() = 0;
  // icon: index into the icon strip, -1 for none.
  virtual void AddItem(const QString& text, int icon, const QString& tooltip) = 0;
  virtual int Count() const = 0;
  virtual QString ItemText(int index) const = 0;
  virtual QString ItemTooltip(int index) const = 0;
  virtual int ItemIcon(int index) const = 0;
  // Selecting raises no selection event.
  virtual void SelectItem(int index) = 0;
  virtual int SelectedIndex() const = 0;  // -1 when none
  virtual void SetIconStrip(std::shared_ptr<IconStrip> strip) = 0;
};

class Slider : public Control {
 public:
  virtual void SetRange(int lo, int hi) = 0;
  virtual void SetValue(int value) = 0;  // raises no action event
  virtual int Value() const = 0;
};

enum class PictureMode { Stretch };

class Panel : public Control {
 public:
  // Takes a copy; an empty image shows no picture.
  virtual void SetPicture(const QImage& picture, PictureMode mode = PictureMode::Stretch) = 0;
  virtual bool HasPicture() const = 0;
  virtual QImage Picture() const = 0;
};

class TextArea : public Control {
 public:
  // Appends at the end; the insertion point moves after the new text.
  virtual void AppendText(const QString& text) = 0;
};

class ComboBox : public Control {
 public:
  virtual void AddItem(const QString& text) = 0;
  virtual int Count() const = 0;
  virtual QString ItemText(int index) const = 0;
  virtual void SelectItem(int index) = 0;  // raises no action event
  virtual int SelectedIndex() const = 0;
};

class Button : public Control {
 public:
  virtual void SetChecked(bool checked) = 0;  // radio buttons
  virtual bool IsChecked() const = 0;
};

class Label : public Control {};

}  // namespace plat
