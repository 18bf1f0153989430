#include "service/servicelogserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "base/exception.h"
#include "base/unixfd.h"
#include "logging/livelog.h"
#include "logging/logger.h"
#include "service/channeltrace.h"
#include "service/servicelogworker.h"

TServiceLogServer::TServiceLogServer(TLiveLog& liveLog, QObject* parent)
    : QObject(parent), FLiveLog(liveLog) {
  // Direct: the line is queued on the thread that added it, whatever thread this object is on.
  connect(&FLiveLog, &TLiveLog::lineAdded, this, &TServiceLogServer::lineAdded, Qt::DirectConnection);
}

TServiceLogServer::~TServiceLogServer() { Deactivate(); }

template <typename F>
void TServiceLogServer::onChannelThread(F f) {
  QMetaObject::invokeMethod(FWorker, std::move(f), Qt::BlockingQueuedConnection);
}

void TServiceLogServer::Activate(quint16 port) {
  Deactivate();
  const QString where = QStringLiteral("127.0.0.1:%1").arg(port);
  TFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0)
    throw TException(
        QStringLiteral("Cannot listen on %1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno))));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(fd.get(), SOMAXCONN) < 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0)
    throw TException(
        QStringLiteral("Cannot listen on %1: %2").arg(where, QString::fromLocal8Bit(std::strerror(errno))));

  FThread = std::make_unique<QThread>();
  FThread->setObjectName(QStringLiteral("ServiceLogChannel"));
  FThread->start();
  FWorker = new TServiceLogWorker(FLiveLog, FQueues);
  FWorker->moveToThread(FThread.get());
  QString error;
  bool started = false;
  const int listening = fd.release();
  onChannelThread([&, w = FWorker] {
    w->setServiceAccount(FServiceAccount);
    w->setReplyTimeout(FReplyTimeoutMs);
    w->setTrafficLog(FTrafficLog);
    started = w->start(listening, &error);
  });
  if (!started) {
    Deactivate();
    throw TException(QStringLiteral("Cannot listen on %1: %2").arg(where, error));
  }
  FPort = ntohs(address.sin_port);
}

void TServiceLogServer::Deactivate() {
  if (!FWorker) return;
  onChannelThread([w = FWorker] { delete w; });
  FWorker = nullptr;
  FThread->quit();
  FThread->wait();
  FThread.reset();
  FPort = 0;
}

void TServiceLogServer::setServiceAccount(uid_t uid) {
  FServiceAccount = uid;
  if (FWorker) onChannelThread([w = FWorker, uid] { w->setServiceAccount(uid); });
}

void TServiceLogServer::setTrafficLog(const QString& fileName) {
  FTrafficLog = fileName;
  if (FWorker) onChannelThread([w = FWorker, fileName] { w->setTrafficLog(fileName); });
}

void TServiceLogServer::setReplyTimeout(int ms) {
  FReplyTimeoutMs = ms;
  if (FWorker) onChannelThread([w = FWorker, ms] { w->setReplyTimeout(ms); });
}

void TServiceLogServer::lineAdded(const QString& stampedLine, quint64 number) {
  const int connections = FQueues.push(stampedLine, number);
  channelTraceFmt("Notifying %d connections of log", connections);
}
