// The files of the diagnostic log, apart from what goes into them and at which level: opening one
// for appending (never through a link, never a FIFO or device, and in a folder another account can
// write only a file of this account: a fixed log name there must not decide where lines go),
// appending an entry in one write (entries never interleave, not even with other processes), and
// moving a full file to its archive name (archives are never overwritten nor deleted).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "base/unixfd.h"

namespace logfile {
// Opens file for appending, creating it; on failure *reason says why (capitalised).
TFd openForAppend(const QString& file, QString* reason);
// Appends entry to file, trying the open five times 20 ms apart (another program may be moving
// it to its archive). Raises TException ("Cannot open file ...", "Cannot write to file ...").
void append(const QString& file, const QByteArray& entry);
// The same with one try at the open (the critical log).
void appendOnce(const QString& file, const QByteArray& entry);
// When file has reached maxSize bytes, moves it to its archive name. 0: nothing to do; 1: moved;
// -1: its size could not be read or the move failed (tried again at the next entry).
int cycle(const QString& file, int maxSize);
// file's archive name: its name without extension + " Archived yyyy-MM-dd hh-mm-ss.log" (the time
// left out at exactly midnight).
QString archiveName(const QString& file, const QDateTime& now);
}  // namespace logfile
