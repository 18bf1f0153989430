/*
 * Opens the shared control-lock file, checks what it opened, then takes an exclusive flock on it.
 * It retries every 100 ms until it gets the lock or waitMs runs out, and FFd keeps the lock until
 * the object goes. A non-root account that may not open the file returns with no descriptor, which
 * held() reports as false. Every other failure closes the descriptor before throwing, so a
 * throwing constructor never leaves the lock taken.
 */
#include "service/servicecontrollock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "logging/logger.h"
#include "service/servicepaths.h"

namespace {
QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
}  // namespace

TServiceControlLock::TServiceControlLock(int waitMs) {
  const QString name = serviceControlLockFile();
  makeServiceRuntimeFolder();
  // O_NOFOLLOW refuses a symbolic link at the name, and 0600 applies only when the file is created
  // here.
  FFd.reset(::open(QFile::encodeName(name).constData(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (FFd.get() < 0) {
    // errno is saved at once, before the calls below that build texts and log.
    const int error = errno;
    // Not this account's folder: systemd serialises the jobs of an account that may not write it.
    if ((error == EACCES || error == EPERM || error == EROFS) && ::geteuid() != 0) {
      logDebug(QStringLiteral("Service control without the lock %1: %2").arg(name, errnoText(error)));
      return;
    }
    throw TException(
        QStringLiteral("Cannot open the service's control lock %1: %2").arg(name, errnoText(error)));
  }
  struct stat st {};
  // The file must be a regular file owned by this account or by root; anything else is closed and
  // refused.
  if (::fstat(FFd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
    FFd.reset();
    throw TException(
        QStringLiteral("The service's control lock %1 is not a file of this account: it is not used")
            .arg(name));
  }
  QDeadlineTimer deadline(waitMs);
  bool told = false;
  while (::flock(FFd.get(), LOCK_EX | LOCK_NB) != 0) {
    // EWOULDBLOCK means another holder and EINTR a signal; both are retried, and any other error
    // ends the wait.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      FFd.reset();
      throw TException(QStringLiteral("Cannot lock %1: %2").arg(name, errnoText(error)));
    }
    if (deadline.hasExpired()) {
      FFd.reset();
      // With the default 120000 ms the text reads 120 seconds; a waitMs below 1000 reads 0.
      throw TException(QStringLiteral("Another operation on the service has not ended within %1 seconds (it "
                                      "holds %2); try again later")
                           .arg(waitMs / 1000)
                           .arg(name));
    }
    if (!told) {
      // Logged once per wait, not on every retry.
      logInfo(QStringLiteral("Waiting for another operation on the service to end"));
      told = true;
    }
    QThread::msleep(100);
  }
}
