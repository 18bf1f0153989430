/*
 * Keeps a shared text record of list files whose command is still running, and deletes each file
 * once its process is gone. Every change goes through update, which opens and checks the record,
 * locks it, reads and parses it into entries, lets a callback change the list and writes it back
 * when something changed. keepWhileRunning adds an entry with the process's start time from /proc,
 * commandEnded deletes the file and drops its entries, and removeFinished drops each entry whose
 * process no longer has that start time. Files are deleted only through removeListFile, which
 * checks name, folder, owner and identity first.
 */
#include "engine/listfilerecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/exception.h"
#include "base/filetrust.h"
#include "base/unixfd.h"
#include "logging/logger.h"

namespace {
// Upper bound on the record's size; a larger record is discarded and started anew.
constexpr qint64 kMaxRecordSize = 1 << 20;

// One record line; Started is -1 when the start time could not be read, and removeFinished then
// treats the entry as ended.
struct TEntry {
  pid_t Pid = 0;
  qint64 Started = -1;
  listfiles::TFileId Id;
  QByteArray ListFile;
};

// Lines "pid start-time device inode hex(list file)"; any other line is dropped.
QList<TEntry> parse(const QByteArray& text) {
  QList<TEntry> entries;
  // Lines without exactly five blank-separated fields, with a number that does not parse, a pid of
  // 0 or less or an empty name are skipped, so a damaged record loses only those lines.
  for (const QByteArray& line : text.split('\n')) {
    const QByteArrayList fields = line.split(' ');
    if (fields.size() != 5) continue;
    TEntry e;
    bool okPid = false, okStart = false, okDevice = false, okInode = false;
    e.Pid = pid_t(fields[0].toInt(&okPid));
    e.Started = fields[1].toLongLong(&okStart);
    e.Id.Device = dev_t(fields[2].toULongLong(&okDevice));
    e.Id.Inode = ino_t(fields[3].toULongLong(&okInode));
    // The name is kept in hexadecimal, so blanks or line breaks in it cannot break the line
    // format.
    e.ListFile = QByteArray::fromHex(fields[4]);
    if (okPid && okStart && okDevice && okInode && e.Pid > 0 && !e.ListFile.isEmpty()) entries << e;
  }
  return entries;
}

// The inverse of parse; for example pid 42 started at 900 for "/t/LIS1.tmp" gives "42 900 <device>
// <inode> 2f742f4c4953312e746d70".
QByteArray format(const QList<TEntry>& entries) {
  QByteArray text;
  for (const TEntry& e : entries)
    text += QByteArray::number(e.Pid) + ' ' + QByteArray::number(e.Started) + ' ' +
            QByteArray::number(quint64(e.Id.Device)) + ' ' + QByteArray::number(quint64(e.Id.Inode)) + ' ' +
            e.ListFile.toHex() + '\n';
  return text;
}

QString systemText(int err) { return QString::fromLocal8Bit(strerror(err)); }

// Only a file the program made as a list file may be deleted from a record: named "LIS" +
// hexadecimal digits + ".tmp", in a folder of this account no other account can change (the
// private temporary folder, now or when the file was made).
bool isListFileName(const QByteArray& name) {
  static const QRegularExpression pattern(QStringLiteral("^LIS[0-9A-F]+\\.tmp$"));
  const qsizetype slash = name.lastIndexOf('/');
  // slash <= 0 rejects a name without a folder and one directly under the root; only the last
  // component is matched against the pattern.
  if (slash <= 0 || !pattern.match(QString::fromLatin1(name.mid(slash + 1))).hasMatch()) return false;
  struct stat folder {};
  // lstat, so a link in place of the folder is not a directory and fails the check.
  return ::lstat(name.left(slash).constData(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
         folder.st_uid == ::geteuid() && !changeableByOthers(folder);
}

// Takes the record's lock without waiting more than about a second.
bool lockRecord(int fd) {
  // 100 tries 10 ms apart make the about one second; a busy or interrupted try sleeps and retries,
  // any other error fails at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    ::usleep(10000);
  }
  // Set so the caller's warning names the busy lock, not whatever the last call left in errno.
  errno = EWOULDBLOCK;
  return false;
}

// Runs change(entries) on the record under its lock and writes the result back.
template <typename Change>
void update(Change change) {
  QString path;
  // With no record name available nothing is recorded or deleted; only a warning is logged.
  try {
    path = listfiles::recordFileName();
  } catch (const std::exception& e) {
    logWarning(QStringLiteral("No record of kept list files: ") + exceptionMessage(e));
    return;
  }
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  QString reason;
  TFd fd = openNamedFile(name, O_RDWR | O_CREAT, fkRegular, &reason, &st, 0600);
  // The record is refused when it belongs to another account or has the group or other write bit
  // set (mode & 022).
  if (fd.get() >= 0 && st.st_uid != ::geteuid())
    reason = QStringLiteral("it belongs to another account (%1)").arg(fileOwnerText(st.st_uid));
  else if (fd.get() >= 0 && (st.st_mode & 022) != 0)
    reason =
        QStringLiteral("other accounts can write it (mode %1)").arg(QString::number(st.st_mode & 07777, 8));
  if (fd.get() < 0 || !reason.isEmpty()) {
    logWarning(QStringLiteral("The record of kept list files %1 is not used: %2").arg(path, reason));
    return;
  }
  if (!lockRecord(fd.get())) {
    logWarning(
        QStringLiteral("The record of kept list files %1 is not used: %2").arg(path, systemText(errno)));
    return;
  }
  QByteArray text;
  // An oversized record is not read: entries start empty and, by the check after change, the file
  // is rewritten even when change reports nothing.
  if (st.st_size > kMaxRecordSize) {
    logWarning(QStringLiteral("The record of kept list files %1 is larger than %2 bytes: it is started anew")
                   .arg(path)
                   .arg(kMaxRecordSize));
  } else {
    char buffer[4096];
    // Reading stops once the text passes the limit, and a record that grew past it while being
    // read counts as empty.
    while (text.size() <= kMaxRecordSize) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, n);
    }
    if (text.size() > kMaxRecordSize) text.clear();
  }
  QList<TEntry> entries = parse(text);
  // change returns whether it altered the entries; an unchanged list within the limit is not
  // written back.
  if (!change(entries) && st.st_size <= kMaxRecordSize) return;
  const QByteArray out = format(entries);
  // Truncated and rewound before writing, so a shorter list leaves no old bytes behind; all of
  // this happens while the lock taken above is held.
  if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0 || !writeAll(fd.get(), out))
    logWarning(QStringLiteral("Cannot write the record of kept list files %1").arg(path));
}
}  // namespace

namespace listfiles {

qint64 processStartTime(pid_t pid) {
  TFd fd(::open(("/proc/" + QByteArray::number(pid) + "/stat").constData(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return -1;
  char buffer[1024];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (n <= 0) return -1;
  const QByteArray stat(buffer, n);
  // "pid (comm) state ppid ..." where comm may hold blanks and parentheses: the fields follow the
  // last ")"; the start time is field 22, the 20th after it.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return -1;
  // For example "7 (a) b) S 1 ..." is cut after the last ")", close + 2 skips ") ", "S" becomes
  // fields[0] and field 22 becomes fields[19].
  const QByteArrayList fields = stat.mid(close + 2).split(' ');
  if (fields.size() < 20) return -1;
  // A zombie has ended: only nobody reaped it (an orphan under an init that does not).
  if (fields[0] == "Z" || fields[0] == "X") return -1;
  bool ok = false;
  const qint64 started = fields[19].toLongLong(&ok);
  return ok ? started : -1;
}

QString recordFileName() { return userDataFolder() + QStringLiteral("tolvane-list-files"); }

bool removeListFile(const QByteArray& listFile, const TFileId& id) {
  struct stat st {};
  // lstat, not stat: a link at the name is not a regular file, so nothing it points to is deleted;
  // device and inode must equal those taken when the file was made.
  if (!isListFileName(listFile) || ::lstat(listFile.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || st.st_dev != id.Device || st.st_ino != id.Inode)
    return false;
  return ::unlink(listFile.constData()) == 0;
}

void keepWhileRunning(const QByteArray& listFile, const TFileId& id, pid_t pid) {
  // Read before the record's lock is taken; a -1 here stores an entry that the next removeFinished
  // treats as ended.
  const qint64 started = processStartTime(pid);
  update([&](QList<TEntry>& entries) {
    entries << TEntry{pid, started, id, listFile};
    return true;
  });
}

void commandEnded(const QByteArray& listFile, const TFileId& id) {
  // The file goes first, then every entry with this name whatever identity it recorded; the record
  // is rewritten only when one was found.
  removeListFile(listFile, id);
  update([&](QList<TEntry>& entries) {
    return entries.removeIf([&](const TEntry& e) { return e.ListFile == listFile; }) > 0;
  });
}

QByteArrayList removeFinished() {
  QByteArrayList removed;
  update([&](QList<TEntry>& entries) {
    const qsizetype before = entries.size();
    entries.removeIf([&](const TEntry& e) {
      // An entry stays only while a process with its pid has the recorded start time; a recycled
      // pid has another start time and counts as ended.
      if (e.Started >= 0 && processStartTime(e.Pid) == e.Started) return false;  // still running
      // The entry is dropped even when the file was not deleted (already gone, replaced or failing
      // the checks); only names actually deleted are returned.
      if (removeListFile(e.ListFile, e.Id)) removed << e.ListFile;
      return true;
    });
    return entries.size() != before;
  });
  return removed;
}

}  // namespace listfiles
