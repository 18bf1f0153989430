// List files of run mode 2 whose command was still running when its runner had to stop waiting
// (the program ended, or the watchdog gave the runner up). Such a file must not be deleted under
// the running command, so it is recorded together with its identity (device and inode, taken when
// it was made), the command's process id and that process's start time (a recycled process id
// never counts as the same process). Whoever is still there when the command ends deletes the file
// and its record; a later session start deletes the recorded files whose command is gone.
//
// Only a file that is still the one recorded (same identity), a regular file of this account named
// as a list file ("LIS" + hexadecimal digits + ".tmp") in a folder of this account that no other
// account can change, is ever deleted this way: never a file somebody else made or put under a
// recorded name.
//
// The record is a small text file in the account's application data folder ("tolvane-list-files",
// not in the temporary folder, so it survives a change of temporary folder and no other account can
// put one there). It is opened without following a link and without waiting, must be a regular
// file of this account that nobody else can write, is read only up to 1 MiB, and is changed under
// an advisory lock that is waited for at most about a second, so several programs of the account
// share it safely and none of them can hang on it.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace listfiles {
struct TFileId {
  dev_t Device = 0;
  ino_t Inode = 0;
};

// The record's file name.
QString recordFileName();
// Any thread: records the list file (of identity id) of a command that goes on running as pid.
void keepWhileRunning(const QByteArray& listFile, const TFileId& id, pid_t pid);
// Any thread: the command has ended: deletes the list file (when it is still the file of identity
// id) and its record.
void commandEnded(const QByteArray& listFile, const TFileId& id);
// Deletes every recorded list file whose command has ended; returns their names.
QByteArrayList removeFinished();
// Deletes listFile when the name still leads to the list file of identity id; false otherwise.
bool removeListFile(const QByteArray& listFile, const TFileId& id);
// The start time of a process (clock ticks after boot, from /proc), -1 when there is none or it
// has ended (a zombie).
qint64 processStartTime(pid_t pid);
}  // namespace listfiles
