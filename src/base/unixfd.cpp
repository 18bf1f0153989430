#include "base/unixfd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/filetrust.h"

TFd::~TFd() {
  if (FFd >= 0) ::close(FFd);
}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void TFd::reset(int fd) {
  if (FFd >= 0 && FFd != fd) ::close(FFd);
  FFd = fd;
}

int TFd::close() {
  const int r = FFd >= 0 ? ::close(FFd) : 0;
  FFd = -1;
  return r;
}

bool writeAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

namespace {
QString kindName(mode_t mode) {
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
  return QStringLiteral("not a plain file");
}

QString refusal(mode_t mode, unsigned kinds) {
  return QStringLiteral("it is %1, not %2")
      .arg(kindName(mode),
           kinds & fkPipe ? QStringLiteral("a regular file or a pipe") : QStringLiteral("a regular file"));
}

bool accepted(mode_t mode, unsigned kinds) {
  return ((kinds & fkRegular) && S_ISREG(mode)) || ((kinds & fkPipe) && S_ISFIFO(mode));
}
}  // namespace

namespace {
int openRetrying(const QByteArray& path, int flags, mode_t mode) {
  int raw = -1;
  // A lease another process holds for a moment (its exclusive-access test) refuses a
  // non-blocking open with EWOULDBLOCK: try again briefly.
  for (int attempt = 0;; ++attempt) {
    raw = ::open(path.constData(), flags, mode);
    if (raw >= 0 || (errno != EINTR && errno != EWOULDBLOCK) || attempt == 50) break;
    if (errno == EWOULDBLOCK) ::usleep(10000);
  }
  return raw;
}

// The path of the open file as the kernel names it: empty for a pipe or socket.
QByteArray openedPath(int fd) {
  char target[4096];
  const ssize_t n =
      ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
  if (n <= 0 || target[0] != '/') return {};
  return QByteArray(target, n);
}
}  // namespace

TFd openNamedFile(const QByteArray& path, int flags, unsigned kinds, QString* reason, struct stat* st,
                  mode_t mode) {
  const bool truncate = flags & O_TRUNC;
  flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat own {};
  struct stat& status = st ? *st : own;
  TFd fd(openRetrying(path, flags | O_NOFOLLOW, mode));
  bool followed = false;
  if (fd.get() < 0 && errno == ELOOP && ::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // Only a link this account or root made is followed: one in a folder nobody else can change.
    if (!(kinds & fkTrustedLink)) {
      *reason = QStringLiteral("it is a symbolic link");
      return TFd();
    }
    if (inSharedFolder(path)) {
      *reason = QStringLiteral("it is a symbolic link in a folder other accounts can write");
      return TFd();
    }
    fd.reset(openRetrying(path, flags, mode));
    followed = true;
  }
  if (fd.get() < 0) {
    const int err = errno;
    // A FIFO without a reader (opened for writing) and a socket give ENXIO: say what the file is.
    if (err == ENXIO && ::stat(path.constData(), &status) == 0 && !accepted(status.st_mode, kinds))
      *reason = refusal(status.st_mode, kinds);
    else if (err == EISDIR)
      *reason = refusal(S_IFDIR, kinds);
    else
      *reason = QString::fromLocal8Bit(std::strerror(err));
    return TFd();
  }
  if (::fstat(fd.get(), &status) != 0) {
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return TFd();
  }
  if (!accepted(status.st_mode, kinds)) {
    *reason = refusal(status.st_mode, kinds);
    return TFd();
  }
  // A followed link may lead anywhere: what counts is the folder the file itself lies in.
  const QByteArray where = followed ? openedPath(fd.get()) : path;
  const bool shared = !where.isEmpty() && inSharedFolder(where);
  if (shared && !ownedByUsOrRoot(status)) {
    *reason =
        QStringLiteral("it belongs to another account (%1) and lies in a folder other accounts can write")
            .arg(fileOwnerText(status.st_uid));
    return TFd();
  }
  if (shared && S_ISREG(status.st_mode) && status.st_nlink > 1) {
    *reason =
        QStringLiteral("it has another name (a hard link) and lies in a folder other accounts can write");
    return TFd();
  }
  if ((kinds & fkConfiguration) && S_ISREG(status.st_mode)) {
    *reason = configurationRefusal(status);
    if (!reason->isEmpty()) return TFd();
  }
  if (truncate && S_ISREG(status.st_mode) && status.st_size > 0) {
    if (::ftruncate(fd.get(), 0) != 0) {
      *reason = QString::fromLocal8Bit(std::strerror(errno));
      return TFd();
    }
    status.st_size = 0;
  }
  return fd;
}
