/*
 * Splits command lines, looks up programs and runs short shell scripts as detached children to
 * check how they start, end and are reaped. The scripts lie in a temporary folder and report
 * through files that the test reads back. Where a child must be seen alive, its script loops until
 * the test writes a file named release. A child's exit status stays at -1 until Running() has
 * noticed the end, so the tests ask Running() first and ExitStatus() after it.
 */
#include "platform/process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "platform/system/clock.h"
#include "tests/support/proc_status.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::TempFolder;

// Waits until the child has ended; false after the time limit.
bool WaitEnded(plat::ChildProcess& child, int limitMs = 10000) {
  // The limit counts the delays and not a clock: 10000 ms is 2000 rounds of 5 ms, and a busy
  // machine may take longer.
  for (int waited = 0; waited < limitMs; waited += 5) {
    // This call also makes the child take note of its end, so ExitStatus() is valid once this
    // function returns true.
    if (!child.Running()) return true;
    plat::Delay(5);
  }
  return false;
}

TEST(SplitCommandLine, WordsAndQuotes) {
  struct Row {
    QString line;
    QStringList words;
  };
  // Quotes group characters without ending the word, so a"b c"d is one word, and an empty pair of
  // quotes gives an empty word. Shell signs such as & and ; stay plain text, as no shell reads the
  // line.
  const Row rows[] = {
      {"", {}},
      {"   ", {}},
      {"wine cmd /c", {"wine", "cmd", "/c"}},
      {"  wine\tcmd  ", {"wine", "cmd"}},
      {"\"/opt/my tools/cmd-standin\" --record \"a b.txt\"", {"/opt/my tools/cmd-standin", "--record", "a b.txt"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"x & y; $(z)", {"x", "&", "y;", "$(z)"}},
  };
  for (const Row& r : rows) EXPECT_EQ(plat::SplitCommandLine(r.line), r.words) << r.line.toStdString();
}

TEST(ChildProcess, RunsInTheFolderDetachedAndReportsItsEnd) {
  TempFolder dir;
  // The script writes where it ran, what its standard output is and its session; then it
  // waits for a file so that the test sees it running.
  dir.Write("go.sh",
            "pwd > where; out=$(readlink /proc/$$/fd/1); echo \"$out\" > stdout; "
            "s=$(cut -d' ' -f1,6 /proc/$$/stat); echo \"$s\" > session; "
            "while [ ! -e release ]; do sleep 0.01; done; exit 3\n");
  auto child = plat::StartScript("/bin/sh", "go.sh", dir.Path());
  ASSERT_TRUE(child);
  EXPECT_GT(child->Pid(), 0);
  EXPECT_TRUE(child->Running());
  EXPECT_EQ(child->ExitStatus(), -1);
  // The session file is written last, so the other two are complete once it has content. Its
  // emptiness is tested because the shell creates the file before it writes to it.
  for (int i = 0; i < 2000 && dir.Read("session").isEmpty(); ++i) plat::Delay(5);
  EXPECT_TRUE(child->Running());
  dir.Write("release", "");
  ASSERT_TRUE(WaitEnded(*child));
  EXPECT_EQ(child->ExitStatus(), 3);
  EXPECT_FALSE(child->Running());
  EXPECT_EQ(child->ExitStatus(), 3);

  EXPECT_EQ(dir.Read("where").trimmed(), QDir(dir.Path()).canonicalPath().toUtf8());
  EXPECT_EQ(dir.Read("stdout").trimmed(), "/dev/null");
  // Fields 1 and 6 of the stat file are the process id and the session id; they are equal only for
  // a session leader.
  const QList<QByteArray> session = dir.Read("session").trimmed().split(' ');
  ASSERT_EQ(session.size(), 2);
  EXPECT_EQ(session[0], session[1]) << "the child leads a session of its own";
}

TEST(ChildProcess, InheritsNoDescriptorsOfTheLauncher) {
  TempFolder dir;
  const int leaked = open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);
  // A copy made by dup2 stays open across exec, whatever the flags of the first descriptor. So
  // both numbers would reach the child if nothing closed them.
  const int high = dup2(leaked, 57);
  ASSERT_EQ(high, 57);
  dir.Write("fds.sh", "ls /proc/$$/fd > fds\n");
  auto child = plat::StartScript("/bin/sh", "fds.sh", dir.Path());
  ASSERT_TRUE(child);
  ASSERT_TRUE(WaitEnded(*child));
  close(leaked);
  close(high);
  const QList<QByteArray> fds = dir.Read("fds").split('\n');
  EXPECT_FALSE(fds.contains("57"));
  EXPECT_FALSE(fds.contains(QByteArray::number(leaked)));
  // Shows that the listing was really written; an empty file would pass the two checks above.
  EXPECT_TRUE(fds.contains("0"));
}

TEST(ChildProcess, NothingStartsWithoutAProgram) {
  TempFolder dir;
  EXPECT_FALSE(plat::StartScript("", "x.cmd", dir.Path()));
  EXPECT_FALSE(plat::StartScript("   ", "x.cmd", dir.Path()));
  EXPECT_FALSE(plat::StartDetached({}, dir.Path()));
  // A program that cannot be run must give an empty result from the start call itself, not a child
  // that ends with an error.
  EXPECT_FALSE(plat::StartScript("/no/such/interpreter", "x.cmd", dir.Path()));
  EXPECT_FALSE(plat::StartScript("no-such-interpreter-on-path-42", "x.cmd", dir.Path()));
  EXPECT_FALSE(plat::StartScript("/bin/sh", "x.cmd", dir.File("missing-folder")));
}

TEST(ChildProcess, AnEndedChildIsReapedBeforeAnyoneAsks) {
  TempFolder dir;
  dir.Write("end.sh", "while [ ! -e release ]; do sleep 0.01; done; exit 5\n");
  auto child = plat::StartScript("/bin/sh", "end.sh", dir.Path());
  ASSERT_TRUE(child);
  const int pid = child->Pid();
  EXPECT_NE(ChildState(pid), ' ');
  dir.Write("release", "");
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    // A blank state stands for a process that is gone. A zombie would still have a state, so this
    // waits for the reaping and not just for the end. The child object is not asked in the loop,
    // since the point is that nobody has to.
    gone = ChildState(pid) == ' ';
    if (!gone) plat::Delay(5);
  }
  EXPECT_TRUE(gone) << "state " << ChildState(pid);
  // What the child process reports changes only when it is asked.
  EXPECT_EQ(child->ExitStatus(), -1);
  EXPECT_FALSE(child->Running());
  EXPECT_EQ(child->ExitStatus(), 5);
  EXPECT_FALSE(child->Running());
}

TEST(ChildProcess, CanStartFindsWhatStartWouldRun) {
  TempFolder dir;
  dir.Write("tool", "#!/bin/sh\n");
  ASSERT_EQ(chmod(QFile::encodeName(dir.File("tool")).constData(), 0755), 0);
  dir.Write("plain", "not executable");
  ASSERT_TRUE(QDir().mkpath(dir.File("sub")));
  struct Row {
    QStringList argv;
    bool found;
  };
  // A name with a slash is looked up from the given folder, a bare name only on PATH. So ./tool is
  // found and tool is not. A folder does not count as a program.
  const Row rows[] = {
      {{"sh", "-c", "true"}, true},
      {{"/bin/sh"}, true},
      {{"./tool"}, true},
      {{dir.File("tool")}, true},
      {{"tool"}, false},  // not on PATH
      {{"./plain"}, false},
      {{"./sub"}, false},
      {{"/no/such/interpreter"}, false},
      {{"no-such-interpreter-on-path-42"}, false},
      {{""}, false},
      {{}, false},
  };
  // Both calls must agree on each row. The empty argument list is left out of the start here, as
  // an earlier test covers it.
  for (const Row& r : rows) {
    EXPECT_EQ(plat::CanStart(r.argv, dir.Path()), r.found) << r.argv.join(' ').toStdString();
    if (r.found) {
      auto child = plat::StartDetached(r.argv, dir.Path());
      EXPECT_TRUE(child) << r.argv.join(' ').toStdString();
      if (child) {
        EXPECT_TRUE(WaitEnded(*child));
      }
    } else if (!r.argv.isEmpty()) {
      EXPECT_FALSE(plat::StartDetached(r.argv, dir.Path())) << r.argv.join(' ').toStdString();
    }
  }
}

TEST(ChildProcess, AChildEndedBySignalReportsIt) {
  TempFolder dir;
  dir.Write("k.sh", "kill -9 $$\n");
  auto child = plat::StartScript("/bin/sh", "k.sh", dir.Path());
  ASSERT_TRUE(child);
  ASSERT_TRUE(WaitEnded(*child));
  // A signal is reported the way shells do it, as 128 plus its number: 137 for signal 9.
  EXPECT_EQ(child->ExitStatus(), 128 + 9);
}

}  // namespace
