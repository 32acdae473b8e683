#pragma once
// A fresh temporary folder that is removed with everything in it; optionally the
// current directory while it lives (a temporary game folder).
#include <QByteArray>
#include <QString>

namespace testing_support {

class TempFolder {
 public:
  explicit TempFolder(bool enter = false);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const QString& Path() const { return path_; }
  QString File(const QString& relative) const { return path_ + "/" + relative; }
  // Writes a file, creating its folders.
  bool Write(const QString& relative, const QByteArray& bytes) const;
  QByteArray Read(const QString& relative) const;

 private:
  QString path_;
  QString previous_;
};

}  // namespace testing_support
