// List files of run mode 2 whose command was still running when its runner had to stop waiting
// (the program ended, or the watchdog gave the runner up). Such a file must not be deleted under
// the running command, so it is recorded together with the command's process id and that
// process's start time (a recycled process id never counts as the same process). Whoever is still
// there when the command ends deletes the file and its record; a later session start deletes the
// recorded files whose command is gone. Only files named in the record, lying in the temporary
// folder and named as list files are ever deleted this way.
//
// The record is a small text file in the temporary folder, changed under an advisory lock, so
// several programs of the same account share it safely.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>

namespace listfiles {
// Any thread: records the list file of a command that goes on running as process pid.
void keepWhileRunning(const QByteArray& listFile, pid_t pid);
// Any thread: the command has ended: deletes the list file and its record.
void commandEnded(const QByteArray& listFile);
// Deletes every recorded list file whose command has ended; returns their names.
QByteArrayList removeFinished();
// The start time of a process (clock ticks after boot, from /proc), -1 when there is none or it
// has ended (a zombie).
qint64 processStartTime(pid_t pid);
}  // namespace listfiles
