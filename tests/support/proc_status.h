#pragma once
// What /proc tells of this process and its children (Linux).
#include <QtGlobal>

// The process's peak resident memory in KiB since the last reset; -1 when /proc cannot tell.
qint64 PeakResidentKiB();
// Starts a new peak at the memory resident now (Linux 4.0 on).
void ResetPeakResident();
// The state of a child of this process as /proc has it ('Z' for a zombie), or ' ' when the
// pid is gone or belongs to a process that is not our child.
char ChildState(int pid);
