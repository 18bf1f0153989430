// Whole-file reads and writes for documents and stores. A write goes to a temporary file in the
// same folder, is flushed to disk and then renamed over the target, and the folder is flushed
// too, so a crash, a full disk or a failing write never leaves a half-written file: the target
// holds either its old or its new content.
#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to path atomically. The file keeps the permission bits of the file it replaces;
// a new file gets `mode` (default 0666) less the umask. A symbolic link is written through (the
// file it points to is replaced) when this account or root made it, that is when it lies in a
// folder no other account can change; a link anywhere else is refused. The folder must exist.
// Throws TException naming the file and the system's reason.
void writeFileAtomically(const QByteArray& path, const QByteArray& bytes, unsigned mode = 0666);
void writeFileAtomically(const QString& path, const QByteArray& bytes, unsigned mode = 0666);

// What a read asks of a file besides being a regular file (see openNamedFile): a link is followed
// only when this account or root made it (it lies in a folder no other account can change), and
// in a folder another account can write only a file of this account or root is read.
enum class TReadRule {
  Document,
  // Also: a file of this account or root that no other account can write (defaults documents,
  // the service's document and store, per-user stores, language files).
  Configuration,
};

// Reads a whole regular file (pipes and devices are refused). A file larger than maxSize bytes is refused
// ("File too large: <name> (<size> bytes)"); other failures raise TException naming the file.
QByteArray readWholeFile(const QByteArray& path, qsizetype maxSize, TReadRule rule = TReadRule::Document);
QByteArray readWholeFile(const QString& path, qsizetype maxSize, TReadRule rule = TReadRule::Document);

// How many backups of one file setAsideAsBackup keeps.
constexpr int kKeptBackups = 5;

// Keeps a damaged file aside: renames it to "<base>_Backup_<n>.<ext>" beside it, n one more than
// the highest number there, never replacing a file; then only the newest kKeptBackups backups of
// that name stay (a file damaged at every start cannot fill the folder). Returns the new name;
// raises with the reason when the file cannot be kept aside.
QString setAsideAsBackup(const QString& name);
