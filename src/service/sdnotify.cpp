/*
 * Sends readiness datagrams to a service manager's notification socket and provides a private
 * socket of that kind for the built-in back end. makeAddress turns "@name" or "/path" into a Unix
 * address for both uses; TNotifySocket binds a random abstract name with credential passing on,
 * and receive keeps only datagrams the kernel reports as sent by the given process.
 */
#include "service/sdnotify.h"

#include <QRandomGenerator>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"

namespace {
// Fills addr from "@abstract" or "/path"; returns the address length, 0 for a bad name.
socklen_t makeAddress(const QByteArray& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The name needs at least one character after its leading '@' or '/' and must fit in sun_path.
  if (name.size() < 2 || name.size() >= qsizetype(sizeof addr.sun_path)) return 0;
  if (name[0] != '@' && name[0] != '/') return 0;
  std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
  // A leading '@' becomes a zero byte, the kernel's mark for the abstract namespace; the returned
  // length covers the name bytes only, e.g. "@ab" gives offsetof(sun_path) + 3.
  if (name[0] == '@') addr.sun_path[0] = '\0';
  return socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
}
}  // namespace

bool sdNotify(const QByteArray& socketName, const QByteArray& state) {
  sockaddr_un addr{};
  const socklen_t len = makeAddress(socketName, addr);
  if (len == 0) return false;
  TFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  return ::sendto(fd.get(), state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&addr), len) == state.size();
}

TNotifySocket::TNotifySocket() : FFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (FFd.get() < 0)
    throw TException(QStringLiteral("Cannot create the notification socket: ") +
                     QString::fromLocal8Bit(std::strerror(errno)));
  const int on = 1;
  ::setsockopt(FFd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  // The process id plus 64 random bits makes a clash unlikely; on EADDRINUSE a new name is tried,
  // at most seven binds in all (attempt 0 to 6).
  for (int attempt = 0;; ++attempt) {
    FName = "@tolvane-notify-" + QByteArray::number(qint64(::getpid())) + '-' +
            QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    sockaddr_un addr{};
    const socklen_t len = makeAddress(FName, addr);
    if (::bind(FFd.get(), reinterpret_cast<const sockaddr*>(&addr), len) == 0) break;
    if (errno != EADDRINUSE || attempt > 5)
      throw TException(QStringLiteral("Cannot bind the notification socket: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
  }
}

std::optional<QByteArray> TNotifySocket::receive(pid_t from) {
  char buf[4096];
  iovec iov{buf, sizeof buf};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // Non-blocking: with nothing waiting recvmsg fails and nothing is returned.
  const ssize_t n = ::recvmsg(FFd.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0) return std::nullopt;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
      ucred cred{};
      std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
      // A datagram without credentials, or from another pid, yields nothing, yet it has been read
      // and is gone.
      if (cred.pid == from) return QByteArray(buf, n);
    }
  }
  return std::nullopt;
}
