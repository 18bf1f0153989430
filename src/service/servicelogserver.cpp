/*
 * Listens for TCP connections on the loopback address and accepts them without exchanging any
 * data. Each accepted socket stays a child of the server until it disconnects and deletes itself.
 * Activate starts listening, and Deactivate closes the listener and aborts the sockets still open.
 */
#include "service/servicelogserver.h"

#include <QTcpServer>
#include <QTcpSocket>

#include "base/exception.h"
#include "settings/servicesettings.h"

TServiceLogServer::TServiceLogServer(TLiveLog& liveLog, QObject* parent)
    : QObject(parent), FLiveLog(liveLog), FServer(new QTcpServer(this)) {
  connect(FServer, &QTcpServer::newConnection, this, [this] {
    // Every pending connection is drained, since one newConnection signal may stand for several.
    // The sockets are children of FServer, which is how Deactivate finds them.
    while (QTcpSocket* s = FServer->nextPendingConnection())
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  });
}

TServiceLogServer::~TServiceLogServer() { Deactivate(); }

void TServiceLogServer::Activate(quint16 port) {
  if (!FServer->listen(QHostAddress::LocalHost, port))
    throw TException(
        QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(port).arg(FServer->errorString()));
  // FPort is set only after listen succeeded, so a failed Activate keeps the earlier port.
  FPort = port;
}

void TServiceLogServer::Deactivate() {
  FServer->close();
  for (QTcpSocket* s : FServer->findChildren<QTcpSocket*>()) s->abort();
}

bool TServiceLogServer::Active() const { return FServer->isListening(); }
quint16 TServiceLogServer::port() const { return FPort; }
void TServiceLogServer::setServiceAccount(uid_t) {}
void TServiceLogServer::setTrafficLog(const QString&) {}

quint16 serviceLogPort(const TServiceSettings& settings) {
  return settings.LoadedFromFileRegistry() && settings.Port() > 0 ? settings.Port() : quint16(15999);
}
