#include "base/namedlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/appfolders.h"
#include "base/filename.h"

namespace {
QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The lock file open for reading and writing: the existing one, else a new one everyone may open.
int openLockFile(const QByteArray& path, QString* error) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.constData(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0)
      ::fchmod(fd, 0666);
    else if (errno == EEXIST)
      fd = ::open(path.constData(), flags);
  }
  if (fd < 0) {
    *error =
        QStringLiteral("Cannot open the lock file %1: %2").arg(QString::fromUtf8(path), systemText(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *error = QStringLiteral("The lock file %1 is no regular file").arg(QString::fromUtf8(path));
    return -1;
  }
  return fd;
}

int flockRetrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}
}  // namespace

std::unique_ptr<TNamedLock> TNamedLock::take(const QString& folder, const QString& name, QString* error) {
  const QString path = withTrailingSlash(folder) + name + QStringLiteral(".lock");
  const int fd = openLockFile(fileNameBytes(path), error);
  if (fd < 0) return nullptr;
  // An exclusive lock is granted only while nobody else holds the file; either way the lock kept
  // is a shared one, which every holder can have at once.
  bool heldElsewhere = false;
  if (flockRetrying(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      *error = QStringLiteral("Cannot lock %1: %2").arg(path, systemText(errno));
      ::close(fd);
      return nullptr;
    }
    heldElsewhere = true;
  }
  if (flockRetrying(fd, LOCK_SH) != 0) {
    *error = QStringLiteral("Cannot lock %1: %2").arg(path, systemText(errno));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TNamedLock>(new TNamedLock(fd, path, heldElsewhere));
}

bool TNamedLock::isHeld(const QString& folder, const QString& name) {
  const QByteArray path = fileNameBytes(withTrailingSlash(folder) + name + QStringLiteral(".lock"));
  TFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

QString userLockFolder() { return RuntimeFolder(); }

QString globalLockFolder() {
  struct stat st {};
  if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/run/lock", W_OK) == 0)
    return QStringLiteral("/run/lock/");
  return QStringLiteral("/tmp/");
}
