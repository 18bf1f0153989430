/*
 * Handles the file side of the diagnostic log with POSIX calls. openForAppend goes through
 * openNamedFile with O_APPEND. append and appendOnce write one entry with writeAll on that
 * descriptor and turn failures into TException with the file name and the system's reason. cycle
 * reads the size through a descriptor that follows no link and renames a full file to the name
 * that archiveName builds, never over an existing one.
 */
#include "logging/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <cstring>

#include "base/exception.h"

namespace {
QString systemErrorText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

void writeAllOrThrow(int fd, const QByteArray& data, const QString& file) {
  if (!writeAll(fd, data))
    throw TException(QStringLiteral("Cannot write to file \"%1\". %2").arg(file, systemErrorText(errno)),
                     "EWriteError");
}

bool moveNoReplace(const QString& from, const QString& to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  // An archive of the same second must not be overwritten: archives are never deleted.
  if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
  // Where renameat2 is not supported, link fails on an existing target just as RENAME_NOREPLACE
  // does; an unlink failure reports false although the archive name now exists.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(f.constData(), t.constData()) != 0) return false;
  return ::unlink(f.constData()) == 0;
}
}  // namespace

namespace logfile {

TFd openForAppend(const QString& file, QString* reason) {
  TFd fd = openNamedFile(QFile::encodeName(file), O_WRONLY | O_APPEND | O_CREAT, fkRegular, reason);
  // "no such file or directory" becomes "No such file or directory".
  if (fd.get() < 0 && !reason->isEmpty()) (*reason)[0] = reason->at(0).toUpper();
  return fd;
}

void append(const QString& file, const QByteArray& entry) {
  TFd fd;
  // At most five opens with four 20 ms pauses, about 80 ms in all; the exception carries the last
  // reason.
  for (int attempt = 1;; ++attempt) {
    QString reason;
    fd = openForAppend(file, &reason);
    if (fd.get() >= 0) break;
    if (attempt == 5)
      throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(file, reason), "EFOpenError");
    QThread::msleep(20);
  }
  writeAllOrThrow(fd.get(), entry, file);
  // The result of close is checked, so an error reported only at close still raises EWriteError.
  if (fd.close() != 0)
    throw TException(QStringLiteral("Cannot write to file \"%1\". %2").arg(file, systemErrorText(errno)),
                     "EWriteError");
}

void appendOnce(const QString& file, const QByteArray& entry) {
  QString reason;
  TFd fd = openForAppend(file, &reason);
  if (fd.get() < 0)
    throw TException(QStringLiteral("Cannot open file \"%1\". %2").arg(file, reason), "EFOpenError");
  writeAllOrThrow(fd.get(), entry, file);
}

int cycle(const QString& file, int maxSize) {
  const QByteArray path = QFile::encodeName(file);
  // O_NOFOLLOW keeps a link from being measured, and O_NONBLOCK keeps a FIFO from blocking the
  // open; a missing file has nothing to cycle.
  TFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return errno == ENOENT ? 0 : -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return -1;
  fd.close();
  // With maxSize 1000, a size of 999 gives 0 and a size of 1000 moves the file.
  if (st.st_size < maxSize) return 0;
  return moveNoReplace(file, archiveName(file, QDateTime::currentDateTime())) ? 1 : -1;
}

QString archiveName(const QString& file, const QDateTime& now) {
  QString stamp = now.toString(QStringLiteral("yyyy-MM-dd"));
  // QTime(0, 0) includes the milliseconds, so only exactly 00:00:00.000 drops the time part.
  if (now.time() != QTime(0, 0)) stamp += QLatin1Char(' ') + now.toString(QStringLiteral("hh-mm-ss"));
  const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash < 0 ? QString() : file.left(slash + 1);
  QString name = file.mid(slash + 1);
  // The dot is searched for only in the name, so "logs.d/app" stays "app" and "x/app.log" becomes
  // "app".
  const int dot = int(name.lastIndexOf(QLatin1Char('.')));
  if (dot >= 0) name.truncate(dot);
  return folder + name + QStringLiteral(" Archived ") + stamp + QStringLiteral(".log");
}

}  // namespace logfile
