/*
 * Makes a uniquely named folder, optionally steps into it, and on destruction steps back and
 * deletes the tree; the remembered previous directory links the two.
 */
#include "tests/support/temp_folder.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

namespace testing_support {

TempFolder::TempFolder(bool enter) {
  QByteArray tmpl = QFile::encodeName(QDir::tempPath() + "/brakmoor-test-XXXXXX");
  char* made = mkdtemp(tmpl.data());
  path_ = made ? QFile::decodeName(QByteArray(made)) : QDir::tempPath();
  if (enter) {
    previous_ = QDir::currentPath();
    // An empty previous_ tells the destructor that there is no directory to return to.
    if (chdir(QFile::encodeName(path_).constData()) != 0) previous_.clear();
  }
}

TempFolder::~TempFolder() {
  if (!previous_.isEmpty()) {
    if (chdir(QFile::encodeName(previous_).constData()) != 0) {
    }
  }
  // Files made read-only by a test must not survive it.
  QDir(path_).removeRecursively();
  // Still there means the removal failed; write permission is restored first, since unlinking an
  // entry needs it on the folder.
  if (QFileInfo::exists(path_)) {
    const QByteArray cmd =
        "chmod -R u+w '" + QFile::encodeName(path_) + "' 2>/dev/null; rm -rf '" + QFile::encodeName(path_) + "'";
    if (std::system(cmd.constData()) != 0) {
    }
  }
}

bool TempFolder::Write(const QString& relative, const QByteArray& bytes) const {
  const QString full = File(relative);
  QDir().mkpath(QFileInfo(full).absolutePath());
  QFile f(full);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // A short write, or -1 on an error, also counts as failure.
  return f.write(bytes) == bytes.size();
}

QByteArray TempFolder::Read(const QString& relative) const {
  QFile f(File(relative));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace testing_support
