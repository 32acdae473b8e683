/*
 * Reads and resets process figures through the text files of /proc; one that cannot be read gives
 * -1 or a blank, and a failed reset passes silently.
 */
#include "tests/support/proc_status.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

qint64 PeakResidentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // "VmHWM:  5120 kB" is cut to "5120 kB", then to 5120.
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

void ResetPeakResident() {
  QFile refs("/proc/self/clear_refs");
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

char ChildState(int pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return ' ';
  const QByteArray stat = f.readAll();
  // pid (comm) state ppid ...; comm may hold blanks and parentheses.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  // Field 1 is the parent's pid; comparing it rejects a pid since reused by an unrelated process.
  if (fields.size() < 2 || fields[0].isEmpty() || fields[1].toInt() != getpid()) return ' ';
  return fields[0][0];
}
