/*
 * Wraps a listening descriptor: a read notifier announces waiting connections by
 * pendingConnections(), and accept() takes them until none is left. When descriptors or memory run
 * out, the notifier is switched off and a timer switches it back on after kPauseMs.
 */
#include "service/socketlistener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "logging/logger.h"

namespace {
constexpr int kPauseMs = 1000;
}

TSocketListener::TSocketListener(TFd fd, QObject* parent) : QObject(parent), FFd(std::move(fd)) {
  const int flags = ::fcntl(FFd.get(), F_GETFL);
  // The flags are changed only when they could be read and O_NONBLOCK is missing, so accept4 gives
  // EAGAIN instead of waiting.
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(FFd.get(), F_SETFL, flags | O_NONBLOCK);
  FNotifier = new QSocketNotifier(FFd.get(), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TSocketListener::pendingConnections);
}

TSocketListener::~TSocketListener() { FNotifier->setEnabled(false); }

TFd TSocketListener::accept() {
  for (;;) {
    const int fd = ::accept4(FFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return TFd(fd);
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;  // that connection is gone; others may wait
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Only the first failure of a pause logs and starts the timer; while the notifier is off,
        // later calls just return none.
        if (FNotifier->isEnabled()) {
          logWarning(QStringLiteral("Cannot accept a TCP connection: %1; trying again in a second")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
          FNotifier->setEnabled(false);
          QTimer::singleShot(kPauseMs, this, [this] { FNotifier->setEnabled(true); });
        }
        return TFd();
      default:
        return TFd();  // EAGAIN: none waits
    }
  }
}
