#pragma once
// Files and folders. Every path accepts both '/' and '\' as separators.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace plat {

// Makes the folder that holds the program file the current directory.
bool EnterProgramFolder();
QString ProgramFilePath();
// The current directory with '/' separators and no trailing '/'.
QString CurrentDir();
// Turns '\' into '/' so that Linux file calls accept the paths the program builds.
QString LocalPath(const QString& path);

enum class OpenMode {
  Read,       // an existing file, for reading
  Write,      // created, or emptied when it exists
  ReadWrite,  // an existing file that may be written; never created
};

// A byte stream over a file or a memory block.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual qint64 Size() const = 0;
  virtual qint64 Pos() const = 0;
  virtual bool Seek(qint64 pos) = 0;
  virtual bool Eof() const { return Pos() >= Size(); }
  // Reads up to n bytes; fewer at the end of the data.
  virtual QByteArray Read(qint64 n) = 0;
  QByteArray ReadAll() { return Read(Size() - Pos()); }
  // Bytes as 8-bit text, one character per byte.
  QString ReadText(qint64 n) { return QString::fromLatin1(Read(n)); }
  virtual bool Write(const QByteArray& bytes) = 0;
  // Text back to bytes, the low 8 bits of each character.
  bool WriteText(const QString& text);
  virtual void Close() {}
};

std::unique_ptr<Stream> OpenFile(const QString& path, OpenMode mode);
std::unique_ptr<Stream> MemoryStream(QByteArray bytes);

bool FileExists(const QString& path);  // a file or a folder
bool IsFolder(const QString& path);
qint64 FileSize(const QString& path);  // -1 when missing
std::optional<QDateTime> FileModified(const QString& path);
bool CreateFolder(const QString& path);  // one level, not recursive
bool DeleteFile(const QString& path);
// Fails when the target exists; never replaces a file.
bool RenameFile(const QString& from, const QString& to);
// Puts the file `from` in the place of `to` and removes it. When `to` is a symbolic link, the
// link stays and the file it names (made when missing) gets the bytes of `from`, written in
// place and synced: its owner, mode and other links stay as they were. Otherwise `to`, when
// present, is replaced by `from`. On a failure `from` stays, and a file written through a
// link is left empty.
bool ReplaceFile(const QString& from, const QString& to);
// Writes the whole file at once (created or emptied).
bool WriteWholeFile(const QString& path, const QByteArray& bytes);
// Creates the file, which must not exist yet, writes the bytes and waits until they are on
// the disk. On any failure, a full disk among them, the file is removed again.
bool WriteNewFile(const QString& path, const QByteArray& bytes);
// Whether both paths name the same file (also through a link).
bool SameFile(const QString& a, const QString& b);

// What a path names on its disk, the link itself when it is a symbolic link. Two looks
// that give equal identities saw the same, unchanged file: a file put in its place, even
// under a reused inode number, has another change time.
struct FileIdentity {
  enum class Kind { File, Folder, Link, Other };
  Kind kind = Kind::Other;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;
  qint64 changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when nothing lies at the path.
std::optional<FileIdentity> IdentifyEntry(const QString& path);
// Opens an existing regular file for reading, and gives the identity of the file it
// opened. With followLink false a symbolic link is not opened; a folder, a pipe or a
// device never is, and opening never waits for a writer.
std::unique_ptr<Stream> OpenRegularFile(const QString& path, bool followLink, FileIdentity* identity = nullptr);
std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes = qint64(1) << 30);

// The text after the last '.' of a name, or "" when it has none.
QString ExtractExt(const QString& name);

// A folder listing in the order the file system yields it.
class FolderListing {
 public:
  FolderListing() = default;
  ~FolderListing();
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  bool Open(const QString& path);
  // The next entry name, "." and ".." included; "" at the end.
  QString Next();
  // Whether the entry Next gave last is a folder, or a link to one: IsFolder of its path,
  // mostly without asking the file system again.
  bool EntryIsFolder() const;
  void Close();

 private:
  void* dir_ = nullptr;
  QByteArray folder_;  // the open folder's path, encoded
  QByteArray name_;    // the last entry's name as listed
  unsigned char type_ = 0;
};

}  // namespace plat
