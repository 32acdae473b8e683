/*
 * Wraps the POSIX file calls behind QString paths and the Stream interface. Paths from callers go
 * through Encoded, which turns backslashes into slashes and yields the bytes the system calls
 * take. The open functions check a descriptor and hand it to a FileStream, which owns it from then
 * on; MemoryStream offers the same interface over a byte array. ReplaceFile and WriteNewFile close
 * the descriptor themselves, because they need the result of close, and then call Release so that
 * the stream doesn't close it again. Failures are told through return values.
 */
#include "platform/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>

namespace plat {

namespace {

QByteArray Encoded(const QString& path) { return QFile::encodeName(LocalPath(path)); }

// Owns its descriptor. A value of -1 means closed: size and position are then 0, reads come back
// empty, and seeks and writes fail.
class FileStream : public Stream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { Close(); }
  qint64 Size() const override {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return 0;
    return st.st_size;
  }
  qint64 Pos() const override { return fd_ < 0 ? 0 : lseek(fd_, 0, SEEK_CUR); }
  bool Seek(qint64 pos) override { return fd_ >= 0 && lseek(fd_, pos, SEEK_SET) == pos; }
  QByteArray Read(qint64 n) override {
    QByteArray out;
    if (fd_ < 0 || n <= 0) return out;
    // The request is cut to what remains before the buffer is sized, so asking for 1 MiB with 10
    // bytes left allocates 10.
    const qint64 left = Size() - Pos();
    if (n > left) n = left;
    if (n <= 0) return out;
    out.resize(n);
    qint64 got = 0;
    // read may deliver less than asked, so the loop goes on until n bytes, the end or an error. An
    // interrupted call is repeated. After an error the bytes gathered so far are returned, and
    // only the shorter length shows it.
    while (got < n) {
      const ssize_t r = ::read(fd_, out.data() + got, size_t(n - got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    out.resize(got);
    return out;
  }
  bool Write(const QByteArray& bytes) override {
    if (fd_ < 0) return false;
    qint64 done = 0;
    // write may take only part of the bytes, so the rest is offered again. On false, some bytes
    // may already be in the file.
    while (done < bytes.size()) {
      const ssize_t w = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
    return true;
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second Close harmless, such as the destructor's after an explicit one: the number
    // may by then belong to another open file.
    fd_ = -1;
  }
  // Forgets the descriptor, which the caller closes.
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

class BufferStream : public Stream {
 public:
  explicit BufferStream(QByteArray b) : bytes_(std::move(b)) {}
  qint64 Size() const override { return bytes_.size(); }
  qint64 Pos() const override { return pos_; }
  bool Seek(qint64 pos) override {
    // The position just past the last byte is allowed; a Write there appends.
    if (pos < 0 || pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  QByteArray Read(qint64 n) override {
    if (n <= 0 || pos_ >= bytes_.size()) return {};
    n = std::min<qint64>(n, bytes_.size() - pos_);
    QByteArray out = bytes_.mid(pos_, n);
    pos_ += n;
    return out;
  }
  bool Write(const QByteArray& b) override {
    // Overwrites what lies under the new bytes and appends the rest: with 10 bytes held, position
    // 8 and 5 bytes to write, the last 2 are replaced by the 5 and the size becomes 13.
    bytes_.replace(pos_, std::min<qint64>(b.size(), bytes_.size() - pos_), b);
    pos_ += b.size();
    return true;
  }

 private:
  QByteArray bytes_;
  qint64 pos_ = 0;
};

}  // namespace

bool Stream::WriteText(const QString& text) { return Write(text.toLatin1()); }

QString LocalPath(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return p;
}

QString ProgramFilePath() {
  char buf[PATH_MAX + 1];
  // readlink adds no terminating zero, so the buffer keeps one byte spare for it.
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return {};
  buf[n] = 0;
  return QFile::decodeName(QByteArray(buf, int(n)));
}

bool EnterProgramFolder() {
  const QString exe = ProgramFilePath();
  if (exe.isEmpty()) return false;
  return chdir(QFile::encodeName(QFileInfo(exe).absolutePath()).constData()) == 0;
}

QString CurrentDir() {
  char buf[PATH_MAX + 1];
  if (!getcwd(buf, sizeof buf)) return QStringLiteral(".");
  QString d = QFile::decodeName(QByteArray(buf));
  // The root folder stays "/" instead of becoming empty.
  if (d.size() > 1 && d.endsWith(QLatin1Char('/'))) d.chop(1);
  return d;
}

std::unique_ptr<Stream> OpenFile(const QString& path, OpenMode mode) {
  const QByteArray p = Encoded(path);
  // A file without any write bit counts as read-only, as on a read-only
  // attribute, also for root (who could otherwise write anything).
  struct stat pre {};
  // A path where nothing lies fails the stat and passes on, so that Write can still create the
  // file.
  if (mode != OpenMode::Read && stat(p.constData(), &pre) == 0 && (pre.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return nullptr;
  int flags = O_RDONLY;
  if (mode == OpenMode::Write) flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode == OpenMode::ReadWrite) flags = O_RDWR;
  const int fd = ::open(p.constData(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Opening a folder for reading succeeds on Linux, so folders are turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileStream>(fd);
}

std::unique_ptr<Stream> MemoryStream(QByteArray bytes) { return std::make_unique<BufferStream>(std::move(bytes)); }

bool FileExists(const QString& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as missing.
  return stat(Encoded(path).constData(), &st) == 0;
}

namespace {

bool IsFolderAt(const QByteArray& encoded) {
  struct stat st {};
  return stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool IsFolder(const QString& path) { return IsFolderAt(Encoded(path)); }

qint64 FileSize(const QString& path) {
  struct stat st {};
  if (stat(Encoded(path).constData(), &st) != 0) return -1;
  return st.st_size;
}

std::optional<QDateTime> FileModified(const QString& path) {
  struct stat st {};
  if (stat(Encoded(path).constData(), &st) != 0) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

bool CreateFolder(const QString& path) { return mkdir(Encoded(path).constData(), 0755) == 0; }

bool DeleteFile(const QString& path) { return unlink(Encoded(path).constData()) == 0; }

bool RenameFile(const QString& from, const QString& to) {
  // link + unlink refuses an existing target, which rename(2) would replace.
  const QByteArray f = Encoded(from), t = Encoded(to);
  if (link(f.constData(), t.constData()) == 0) {
    unlink(f.constData());
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat st {};
  // link also fails where the file system has no hard links, or when the source is a folder. The
  // target is then looked up first, since rename would replace it.
  if (stat(t.constData(), &st) == 0) return false;
  return rename(f.constData(), t.constData()) == 0;
}

bool ReplaceFile(const QString& from, const QString& to) {
  const QByteArray f = Encoded(from), t = Encoded(to);
  struct stat st {};
  // lstat looks at the link itself where stat would look through it. Anything but a link is
  // deleted first, because RenameFile refuses an existing target.
  if (lstat(t.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    if (FileExists(to)) DeleteFile(to);
    return RenameFile(from, to);
  }
  // Opening the link's name opens (or makes) the file it names.
  auto in = OpenFile(from, OpenMode::Read);
  // The target is opened only once the source is open, since O_TRUNC empties it at once.
  const int fd = in ? ::open(t.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (fd < 0) return false;
  FileStream out(fd);
  bool ok = true;
  while (ok && !in->Eof()) {
    const QByteArray chunk = in->Read(qint64(1) << 20);
    // An empty chunk before the end means a read error and fails the copy. A merely short chunk
    // doesn't: Eof is still false and the next round reads on.
    ok = !chunk.isEmpty() && out.Write(chunk);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) {
    // Half the bytes would pass for the whole file at the next read; an empty one shows none came.
    [[maybe_unused]] const int emptied = ftruncate(fd, 0);
  }
  // close stands left of && so that it runs even when the copy has already failed.
  ok = ::close(fd) == 0 && ok;
  out.Release();
  in.reset();
  // The source goes only after the bytes are synced and the target has closed without an error.
  if (ok) unlink(f.constData());
  return ok;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
  auto s = OpenFile(path, OpenMode::Write);
  if (!s) return false;
  const bool ok = s->Write(bytes);
  s->Close();
  return ok;
}

bool WriteNewFile(const QString& path, const QByteArray& bytes) {
  const QByteArray p = Encoded(path);
  // O_EXCL makes the open fail on an existing entry, even a link, so the unlink after a failed
  // write doesn't hit a file that was there before.
  const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FileStream stream(fd);
  // A file system that allocates late reports a full disk only at fsync or close.
  bool ok = stream.Write(bytes) && fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  stream.Release();
  if (!ok) unlink(p.constData());
  return ok;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {
  }, sb{};
  if (stat(Encoded(a).constData(), &sa) != 0 || stat(Encoded(b).constData(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.kind = S_ISREG(st.st_mode)   ? FileIdentity::Kind::File
            : S_ISDIR(st.st_mode) ? FileIdentity::Kind::Folder
            : S_ISLNK(st.st_mode) ? FileIdentity::Kind::Link
                                  : FileIdentity::Kind::Other;
  id.device = quint64(st.st_dev);
  id.inode = quint64(st.st_ino);
  id.size = qint64(st.st_size);
  // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
  id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace

std::optional<FileIdentity> IdentifyEntry(const QString& path) {
  struct stat st {};
  if (lstat(Encoded(path).constData(), &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

std::unique_ptr<Stream> OpenRegularFile(const QString& path, bool followLink, FileIdentity* identity) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; O_NOFOLLOW makes it fail
  // when the last part of the path is a link.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(Encoded(path).constData(), flags);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Type and identity come from the open descriptor, not from the path, so they describe the very
  // file that will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  if (identity) *identity = IdentityOf(st);
  return std::make_unique<FileStream>(fd);
}

std::optional<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes) {
  auto s = OpenFile(path, OpenMode::Read);
  // A file above the limit gives nothing rather than a cut copy; an empty file gives an empty
  // array.
  if (!s || s->Size() > maxBytes) return std::nullopt;
  return s->ReadAll();
}

QString ExtractExt(const QString& name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // A dot in a folder's name doesn't count: in "maps.d/readme" the dot is at 4 and the slash at 6,
  // so the result is empty.
  if (dot < 0 || dot < slash) return {};
  return name.mid(dot + 1);
}

FolderListing::~FolderListing() { Close(); }

bool FolderListing::Open(const QString& path) {
  Close();
  // Kept because EntryIsFolder needs it to build an entry's full path.
  folder_ = Encoded(path);
  dir_ = opendir(folder_.constData());
  return dir_ != nullptr;
}

QString FolderListing::Next() {
  // Cleared before reading, so that EntryIsFolder answers false once the listing has ended.
  name_.clear();
  type_ = DT_UNKNOWN;
  if (!dir_) return {};
  dirent* e = readdir(static_cast<DIR*>(dir_));
  if (!e) return {};
  name_ = QByteArray(e->d_name);
  type_ = e->d_type;
  return QFile::decodeName(name_);
}

bool FolderListing::EntryIsFolder() const {
  if (name_.isEmpty()) return false;
  if (type_ == DT_DIR) return true;
  if (type_ != DT_UNKNOWN && type_ != DT_LNK) return false;
  // The listing does not tell, or the entry is a link: the file system does.
  return IsFolderAt(folder_ + '/' + name_);
}

void FolderListing::Close() {
  if (dir_) closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
}

}  // namespace plat
