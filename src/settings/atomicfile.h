// Whole-file reads and writes for documents and stores. A write goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the target, and the folder is flushed
// too, so a crash, a full disk or a failing write never leaves a half-written file: the target
// holds either its old or its new content.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path atomically. The file keeps the permission bits of the file it replaces;
// a new file gets `mode` (default 0666) less the umask. A symbolic link is written through (the
// file it points to is replaced). The folder must exist.
// Throws TException naming the file and the system's reason.
void writeFileAtomically(const QByteArray& path, const QByteArray& bytes, unsigned mode = 0666);
void writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode = 0666);

// Reads a whole regular file (pipes and devices are refused). A file larger than maxSize bytes is refused
// ("File too large: <name> (<size> bytes)"); other failures raise TException naming the file.
QByteArray readWholeFile(const QByteArray& path, qsizetype maxSize);
QByteArray readWholeFile(const QString& path, qsizetype maxSize);
