#include "base/unixfd.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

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

TFd openNamedFile(const QByteArray& path, int flags, unsigned kinds, QString* reason, struct stat* st,
                  mode_t mode) {
  const bool truncate = flags & O_TRUNC;
  flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int raw = -1;
  // A lease another process holds for a moment (its exclusive-access test) refuses a
  // non-blocking open with EWOULDBLOCK: try again briefly.
  for (int attempt = 0;; ++attempt) {
    raw = ::open(path.constData(), flags, mode);
    if (raw >= 0 || (errno != EINTR && errno != EWOULDBLOCK) || attempt == 50) break;
    if (errno == EWOULDBLOCK) ::usleep(10000);
  }
  TFd fd(raw);
  struct stat own {};
  struct stat& status = st ? *st : own;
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
  if (truncate && S_ISREG(status.st_mode) && status.st_size > 0) {
    if (::ftruncate(fd.get(), 0) != 0) {
      *reason = QString::fromLocal8Bit(std::strerror(errno));
      return TFd();
    }
    status.st_size = 0;
  }
  return fd;
}
