#include "platform/process/child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/system/files.h"

extern char** environ;

namespace plat {

namespace {

// A child ended by signal 9 gives 137.
int StatusFrom(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

struct ChildProcess::Reaper {
  std::atomic<bool> done{false};
  std::atomic<int> status{-1};
};

ChildProcess::ChildProcess(int pid) : pid_(pid) {
  auto reaper = std::make_shared<Reaper>();
  // The thread takes no signal: they stay with the threads that expect them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread([pid, reaper] {
      int raw = 0;
      pid_t r;
      do {
        r = waitpid(pid, &raw, 0);
      } while (r < 0 && errno == EINTR);
      reaper->status.store(r == pid ? StatusFrom(raw) : -1, std::memory_order_relaxed);
      reaper->done.store(true, std::memory_order_release);
    }).detach();
    reaper_ = std::move(reaper);
  } catch (const std::system_error&) {
    // No thread: Running reaps the child when it asks.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ChildProcess::~ChildProcess() {
  // Without a waiting thread, reap a child that has ended so that it leaves no zombie; one
  // that still runs is left alone, it is detached.
  if (!reaper_ && !ended_) Running();
}

bool ChildProcess::Running() {
  if (ended_) return false;
  if (reaper_) {
    if (!reaper_->done.load(std::memory_order_acquire)) return true;
    ended_ = true;
    status_ = reaper_->status.load(std::memory_order_relaxed);
    return false;
  }
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return true;
  ended_ = true;
  // ECHILD: someone else reaped it (SIGCHLD ignored); it has ended all the same.
  status_ = r == pid_ ? StatusFrom(raw) : -1;
  return false;
}

// inWord is kept apart from the word's text so that a pair of quotes with nothing between them
// still yields an empty word. Quotes may also open or close inside a word: a "b c"d gives the two
// words a and b cd. An unclosed quote runs to the end of the line.
QStringList SplitCommandLine(const QString& line) {
  QStringList words;
  QString word;
  bool inWord = false, quoted = false;
  for (const QChar c : line) {
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else {
      word.append(c);
      inWord = true;
    }
  }
  if (inWord) words.append(word);
  return words;
}

std::shared_ptr<ChildProcess> StartDetached(const QStringList& argv, const QString& folder) {
  if (argv.isEmpty() || argv.first().isEmpty()) return nullptr;
  std::vector<QByteArray> bytes;
  bytes.reserve(argv.size());
  for (const QString& a : argv) bytes.push_back(QFile::encodeName(a));
  // These pointers lead into the arrays held by bytes, which must stay unchanged until the spawn
  // call has returned.
  std::vector<char*> args;
  args.reserve(bytes.size() + 1);
  for (QByteArray& b : bytes) args.push_back(b.data());
  args.push_back(nullptr);
  const QByteArray dir = QFile::encodeName(LocalPath(folder.isEmpty() ? CurrentDir() : folder));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return nullptr;
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Keeps descriptors from 3 up, such as open files of this process, from reaching the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, dir.constData());

  // A session of its own: no controlling terminal, and no signal from ours reaches it.
  sigset_t none, all;
  // A blocked or ignored signal would otherwise stay so in the new program. The mask and default
  // set take effect only through the matching flags below.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself rather than -1 with errno.
  if (rc != 0 || pid <= 0) return nullptr;
  return std::make_shared<ChildProcess>(pid);
}

namespace {

bool Runnable(const QByteArray& path) {
  struct stat st {};
  return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && access(path.constData(), X_OK) == 0;
}

}  // namespace

bool CanStart(const QStringList& argv, const QString& folder) {
  if (argv.isEmpty() || argv.first().isEmpty()) return false;
  const QByteArray program = QFile::encodeName(argv.first());
  QByteArray dir = QFile::encodeName(LocalPath(folder.isEmpty() ? CurrentDir() : folder));
  if (!dir.endsWith('/')) dir += '/';
  const auto inFolder = [&dir](const QByteArray& p) { return p.startsWith('/') ? p : dir + p; };
  if (program.contains('/')) return Runnable(inFolder(program));
  // The search posix_spawnp makes; an empty entry is the current folder.
  QByteArray path = qgetenv("PATH");
  if (path.isNull()) {
    char buf[256] = {};
    confstr(_CS_PATH, buf, sizeof buf);
    path = buf;
  }
  for (const QByteArray& entry : path.split(':')) {
    const QByteArray candidate = (entry.isEmpty() ? QByteArray() : entry + '/') + program;
    if (Runnable(inFolder(candidate))) return true;
  }
  return false;
}

std::shared_ptr<ChildProcess> StartScript(const QString& interpreter, const QString& scriptPath,
                                          const QString& folder) {
  QStringList argv = SplitCommandLine(interpreter);
  if (argv.isEmpty()) return nullptr;
  // Added after the splitting, so blanks or quotes in the path stay part of one word.
  argv.append(scriptPath);
  return StartDetached(argv, folder);
}

}  // namespace plat
