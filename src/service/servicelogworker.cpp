#include "service/servicelogworker.h"

#include <pthread.h>
#include <sched.h>
#include <QSocketNotifier>
#include <algorithm>

#include "base/exception.h"
#include "logging/logger.h"
#include "service/peeraccount.h"
#include "service/servicelogconnection.h"
#include "service/servicelogqueues.h"
#include "service/servicelogwire.h"
#include "service/socketlistener.h"
#include "service/socketstream.h"

TServiceLogWorker::TServiceLogWorker(const TLiveLog& liveLog, TServiceLogQueues& queues)
    : FLiveLog(liveLog), FQueues(queues), FReplyTimeoutMs(kServiceLogReplyTimeoutMs) {}

TServiceLogWorker::~TServiceLogWorker() { stop(); }

bool TServiceLogWorker::start(int fd, QString* error) {
  // Background work: a wake-up from the engine's thread must not take that thread's processor
  // away from it (no wake-up preemption for batch threads); the channel runs beside it or next.
  const sched_param batch{};
  ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
  if (fd < 0) {
    *error = QStringLiteral("no socket");
    return false;
  }
  FServer = new TSocketListener(TFd(fd), this);
  connect(FServer, &TSocketListener::pendingConnections, this, &TServiceLogWorker::acceptConnections);
  // A wake-up left over from an earlier activation would hold back the next ones.
  FQueues.woken();
  auto* wake = new QSocketNotifier(FQueues.wakeFd(), QSocketNotifier::Read, FServer);
  connect(wake, &QSocketNotifier::activated, this, &TServiceLogWorker::pump);
  return true;
}

void TServiceLogWorker::stop() {
  // Closing a connection takes it out of the list (connectionClosed).
  while (!FConnections.empty()) {
    TServiceLogConnection* c = FConnections.back();
    c->stop();
    if (!FConnections.empty() && FConnections.back() == c) FConnections.pop_back();
    delete c;
  }
  delete FServer;
  FServer = nullptr;
  FTraffic.open(QString());
}

void TServiceLogWorker::pump() {
  FQueues.woken();
  // A connection that closes while pumping leaves the list: work on a copy.
  const std::vector<TServiceLogConnection*> connections = FConnections;
  for (TServiceLogConnection* c : connections)
    if (c->isOpen()) c->pump();
}

void TServiceLogWorker::acceptConnections() {
  while (FServer) {
    TFd fd = FServer->accept();
    if (fd.get() < 0) break;
    try {
      auto socket = std::make_unique<TSocketStream>(std::move(fd));
      if (!admitted(*socket)) continue;
      auto* c = new TServiceLogConnection(std::move(socket), FQueues, FTraffic, FReplyTimeoutMs, this);
      FConnections.push_back(c);
      connect(c, &TServiceLogConnection::closed, this, [this, c] { connectionClosed(c); });
      c->begin(FLiveLog);
    } catch (const std::exception& e) {
      logError(QStringLiteral("Service log connection failed: "), &e);
    }
  }
}

bool TServiceLogWorker::admitted(const TSocketStream& socket) {
  const TSocketStream::TEnd& peerEnd = socket.peer();
  const TSocketStream::TEnd& localEnd = socket.local();
  const QString& peer = peerEnd.Text;
  std::optional<uid_t> owner;
  if (peerEnd.IPv4 && localEnd.IPv4) {
    try {
      // The client's socket: its own end is the peer's address.
      owner = tcpSocketOwner(peerEnd.Address, peerEnd.Port, localEnd.Address, localEnd.Port);
    } catch (const std::exception& e) {
      logError(
          QStringLiteral("Service log connection from %1 refused: its account cannot be found: ").arg(peer),
          &e);
      return false;
    }
  }
  if (!owner) {
    logWarning(
        QStringLiteral("Service log connection from %1 refused: its account cannot be found").arg(peer));
    return false;
  }
  if (!isChannelAccount(*owner, FServiceAccount)) {
    logWarning(QStringLiteral("Service log connection from %1 refused: account %2 is neither root, the "
                              "service's account nor a member of group \"tolvane\"")
                   .arg(peer, accountText(*owner)));
    return false;
  }
  return true;
}

void TServiceLogWorker::connectionClosed(TServiceLogConnection* connection) {
  const auto it = std::find(FConnections.begin(), FConnections.end(), connection);
  if (it == FConnections.end()) return;
  FConnections.erase(it);
  connection->deleteLater();
}
