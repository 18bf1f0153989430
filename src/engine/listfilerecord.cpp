#include "engine/listfilerecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/unixfd.h"
#include "logging/logger.h"

namespace {
QByteArray recordFile() { return (TempFolder() + QStringLiteral("tolvane-list-files")).toUtf8(); }

struct TEntry {
  pid_t Pid = 0;
  qint64 Started = -1;
  QByteArray ListFile;
};

// Lines "pid start-time hex(list file)".
QList<TEntry> parse(const QByteArray& text) {
  QList<TEntry> entries;
  for (const QByteArray& line : text.split('\n')) {
    const QByteArrayList fields = line.split(' ');
    if (fields.size() != 3) continue;
    TEntry e;
    bool okPid = false, okStart = false;
    e.Pid = pid_t(fields[0].toInt(&okPid));
    e.Started = fields[1].toLongLong(&okStart);
    e.ListFile = QByteArray::fromHex(fields[2]);
    if (okPid && okStart && e.Pid > 0 && !e.ListFile.isEmpty()) entries << e;
  }
  return entries;
}

QByteArray format(const QList<TEntry>& entries) {
  QByteArray text;
  for (const TEntry& e : entries)
    text += QByteArray::number(e.Pid) + ' ' + QByteArray::number(e.Started) + ' ' + e.ListFile.toHex() + '\n';
  return text;
}

// Only a file the program made as a list file may be deleted from a record: in the temporary
// folder and named "LIS" + hexadecimal digits + ".tmp".
bool isListFileName(const QByteArray& name) {
  static const QRegularExpression pattern(QStringLiteral("^LIS[0-9A-F]+\\.tmp$"));
  const QByteArray folder = TempFolder().toUtf8();
  return name.startsWith(folder) && !name.mid(folder.size()).contains('/') &&
         pattern.match(QString::fromLatin1(name.mid(folder.size()))).hasMatch();
}

// Runs change(entries) on the record under its lock and writes the result back.
template <typename Change>
void update(Change change) {
  const QByteArray path = recordFile();
  TFd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    logWarning(QStringLiteral("Cannot open the record of kept list files %1: %2")
                   .arg(QString::fromUtf8(path), QString::fromLocal8Bit(strerror(errno))));
    return;
  }
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return;
  QByteArray text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, n);
  }
  QList<TEntry> entries = parse(text);
  if (!change(entries)) return;
  const QByteArray out = format(entries);
  if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0 || !writeAll(fd.get(), out))
    logWarning(QStringLiteral("Cannot write the record of kept list files %1").arg(QString::fromUtf8(path)));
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
  const QByteArrayList fields = stat.mid(close + 2).split(' ');
  if (fields.size() < 20) return -1;
  // A zombie has ended: only nobody reaped it (an orphan under an init that does not).
  if (fields[0] == "Z" || fields[0] == "X") return -1;
  bool ok = false;
  const qint64 started = fields[19].toLongLong(&ok);
  return ok ? started : -1;
}

void keepWhileRunning(const QByteArray& listFile, pid_t pid) {
  const qint64 started = processStartTime(pid);
  update([&](QList<TEntry>& entries) {
    entries << TEntry{pid, started, listFile};
    return true;
  });
}

void commandEnded(const QByteArray& listFile) {
  ::unlink(listFile.constData());
  update([&](QList<TEntry>& entries) {
    return entries.removeIf([&](const TEntry& e) { return e.ListFile == listFile; }) > 0;
  });
}

QByteArrayList removeFinished() {
  QByteArrayList removed;
  update([&](QList<TEntry>& entries) {
    const qsizetype before = entries.size();
    entries.removeIf([&](const TEntry& e) {
      if (e.Started >= 0 && processStartTime(e.Pid) == e.Started) return false;  // still running
      if (isListFileName(e.ListFile) && ::unlink(e.ListFile.constData()) == 0) removed << e.ListFile;
      return true;
    });
    return entries.size() != before;
  });
  return removed;
}

}  // namespace listfiles
