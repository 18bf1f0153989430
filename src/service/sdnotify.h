// The service manager's readiness protocol: the service sends "READY=1", "STOPPING=1" and
// "STATUS=..." datagrams to the socket named by NOTIFY_SOCKET (a path, or "@name" for the
// abstract namespace). systemd provides that socket; the built-in back end provides its own
// (TNotifySocket) and takes only datagrams whose sender, by the kernel's credentials, is the
// service's own process, as systemd does under NotifyAccess=main.
#pragma once

#include <QByteArray>
#include <optional>

#include <sys/types.h>

#include "base/unixfd.h"

// Sends state to the socket; false when there is none or sending failed.
bool sdNotify(const QByteArray& socketName, const QByteArray& state);

class TNotifySocket final {
 public:
  // Binds a fresh socket in the abstract namespace; throws TException when it cannot.
  TNotifySocket();
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;
  // The value of NOTIFY_SOCKET for the service ("@tolvane-notify-...").
  QByteArray name() const { return FName; }
  int fd() const { return FFd.get(); }
  // Reads one waiting datagram; its text when process from sent it, nothing otherwise.
  std::optional<QByteArray> receive(pid_t from);

 private:
  TFd FFd;
  QByteArray FName;
};
